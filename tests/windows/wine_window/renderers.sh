#!/usr/bin/env bash
# brindlecap.exe started without --console opens its window under Wine, at least at its minimum
# size, drawn with Direct3D 11 (Wine's d3d11.dll loaded, nothing on standard error); closed as a
# window manager's close button does, it ends with status 0. With Direct3D 11 taken away
# (WINEDLLOVERRIDES=d3d11=d) it says so on standard error, draws the same window with OpenGL
# in the same process, and closes the same way. With only the shader compiler taken away
# (d3dcompiler_47=d), which the .exe loads at run time rather than imports, the console still
# runs and the window falls back to OpenGL the same way.
source "$(dirname "$0")/common.bash" "$@"

# Standard error without the fonts warning: Wine has no Segoe UI Emoji, so the label emoji are
# missing under Wine, and the program says so.
errors() {
    tr -d '\r' <"$ARTIFACTS/stderr.txt" | grep -v -e '^Warning: window fonts: ' -e '^wine: '
}

# Prints "WIDTH HEIGHT" of the window.
window_size() {
    xwininfo -id "$WINDOW" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }'
}

start_display
start_program
wait_for_window
shot=$(screenshot direct3d11)
read -r width height < <(window_size)
(( width >= 640 && height >= 480 )) || fail "the window is ${width}x${height}, less than its 640x480 minimum"
grep -q -i 'd3d11\.dll' "/proc/$APP_PID/maps" || fail "no Direct3D 11 library is loaded"
item run >/dev/null || fail "no run control in the item log"
close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
[[ -z $(errors) ]] || fail "standard error is not empty with Direct3D 11"
echo "Direct3D 11: a ${width}x${height} window, closed with status 0 ($shot)"

mv "$ARTIFACTS/stderr.txt" "$ARTIFACTS/stderr-direct3d11.txt"
rm -f "$ITEMS"
start_program WINEDLLOVERRIDES="mscoree,mshtml=;d3d11=d"
wait_for_window
shot=$(screenshot opengl)
grep -q -i 'opengl32\.dll' "/proc/$APP_PID/maps" || fail "no OpenGL library is loaded"
! grep -q -i 'd3d11\.dll' "/proc/$APP_PID/maps" || fail "Direct3D 11 is loaded despite the override"
close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing the OpenGL window, expected 0"
mapfile -t lines < <(errors)
(( ${#lines[@]} == 1 )) || fail "expected exactly the fallback line on standard error"
[[ ${lines[0]} =~ ^Direct3D\ 11\ renderer\ failed:\ .+,\ trying\ OpenGL\ fallback\.\.\.$ ]] ||
    fail "unexpected line: ${lines[0]}"
echo "OpenGL: ${lines[0]}"

NO_COMPILER="mscoree,mshtml=;d3dcompiler_47=d"
env WINEDLLOVERRIDES="$NO_COMPILER" wine "$EXE" --console --help >"$ARTIFACTS/help.txt" 2>&1 </dev/null ||
    fail "the console does not run without d3dcompiler_47.dll: $(tr -d '\r' <"$ARTIFACTS/help.txt" | head -3)"
mv "$ARTIFACTS/stderr.txt" "$ARTIFACTS/stderr-opengl.txt"
rm -f "$ITEMS"
start_program WINEDLLOVERRIDES="$NO_COMPILER"
wait_for_window
shot_compiler=$(screenshot no-shader-compiler)
grep -q -i 'opengl32\.dll' "/proc/$APP_PID/maps" || fail "no OpenGL library is loaded without the shader compiler"
! grep -q -i 'd3dcompiler_47\.dll' "/proc/$APP_PID/maps" || fail "the shader compiler is loaded despite the override"
close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing the window without the shader compiler"
mapfile -t lines < <(errors)
(( ${#lines[@]} == 1 )) || fail "expected exactly the fallback line on standard error without the shader compiler"
[[ ${lines[0]} =~ ^Direct3D\ 11\ renderer\ failed:\ .*d3dcompiler_47\.dll.*,\ trying\ OpenGL\ fallback\.\.\.$ ]] ||
    fail "unexpected line without the shader compiler: ${lines[0]}"
echo "No shader compiler: ${lines[0]}"
echo "PASS: the window opened with Direct3D 11, and with OpenGL when Direct3D 11 or its shader compiler is missing ($shot, $shot_compiler)"
