#!/usr/bin/env bash
# The window opens with the Vulkan renderer (Mesa's software device under Xvfb), draws its
# emoji in colour, and closing it ends the program with status 0.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program
wait_for_window
shot=$(screenshot vulkan)
grep -q 'libvulkan_lvp' "/proc/$APP_PID/maps" || fail "the Vulkan software device is not loaded: not drawn with Vulkan"
check_colour_emoji "$shot" disabled   # no destination yet: Start is disabled
(( $(count_colour "$shot" "$BAR_FILL" "$GLOBAL_BAR_AREA") == 0 )) || fail "the global bar of a new window is not empty ($shot)"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
! grep -q 'renderer failed' "$ARTIFACTS/stderr.txt" || fail "the OpenGL fallback was used"
! grep -q '^Error' "$ARTIFACTS/stderr.txt" || fail "an error was printed"
echo "PASS: Vulkan window opened, drew its emoji in colour, closed with status 0 ($shot)"
