#!/usr/bin/env bash
# The window does not draw a frame that looks like the one on screen, but it must draw again
# when another window has covered it: after xclock covers it and goes away, the window looks
# as it did before.
source "$(dirname "$0")/common.bash" "$@"

command -v xclock >/dev/null 2>&1 || fail "xclock is missing (package x11-apps)"
start_display
xdotool mousemove 1020 760   # off the window: no hover changes between the screenshots
start_program
wait_for_window
before=$(wait_for_still_window 20 before)
xclock -geometry 600x400+150+100 2>/dev/null &
clock=$!
for i in $(seq 100); do
    xdotool search --onlyvisible --pid "$clock" >/dev/null 2>&1 && break
    sleep 0.1
done
for i in $(seq 100); do
    covered=$(screenshot covered)
    (( $(pixels_differing "$before" "$covered") > 10000 )) && break
    sleep 0.1
done
(( $(pixels_differing "$before" "$covered") > 10000 )) || fail "xclock did not cover the window ($covered)"
kill "$clock"
wait "$clock" 2>/dev/null
# Drawn again within the 5 s the test allows: the same picture as before it was covered.
for i in $(seq 50); do
    after=$(screenshot after)
    [[ $(pixels_differing "$before" "$after") == 0 ]] && break
    sleep 0.1
done
[[ $(pixels_differing "$before" "$after") == 0 ]] || fail "the window was not drawn again after being uncovered ($after)"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: the uncovered window was drawn again ($after)"
