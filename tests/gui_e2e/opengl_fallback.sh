#!/usr/bin/env bash
# With no Vulkan driver the program says so on standard error, opens the window with OpenGL
# in the same process, and closing it ends the program with status 0.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program VK_ICD_FILENAMES=/nonexistent
wait_for_window
shot=$(screenshot opengl)
grep -q -E 'swrast_dri|libgallium|libGLX_mesa' "/proc/$APP_PID/maps" || fail "no OpenGL driver is loaded"
! grep -q 'libvulkan_lvp' "/proc/$APP_PID/maps" || fail "a Vulkan device is loaded"
check_colour_emoji "$shot" disabled   # no destination yet: Start is disabled

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
mapfile -t lines <"$ARTIFACTS/stderr.txt"
(( ${#lines[@]} == 1 )) || fail "expected exactly the fallback line on standard error"
[[ ${lines[0]} =~ ^Vulkan\ renderer\ failed:\ .+,\ trying\ OpenGL\ fallback\.\.\.$ ]] || fail "unexpected line: ${lines[0]}"
echo "PASS: fallback line printed, OpenGL window opened and closed with status 0 ($shot)"
