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
sleep 1
before=$(screenshot before)
xclock -geometry 600x400+150+100 2>/dev/null &
clock=$!
for i in $(seq 100); do
    xdotool search --onlyvisible --pid "$clock" >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 0.5
covered=$(screenshot covered)
kill "$clock"
wait "$clock" 2>/dev/null
sleep 1.5
after=$(screenshot after)

differing() { /usr/bin/compare -metric AE "$1" "$2" null: 2>&1; }
(( $(differing "$before" "$covered") > 10000 )) || fail "xclock did not cover the window ($covered)"
[[ $(differing "$before" "$after") == 0 ]] || fail "the window was not drawn again after being uncovered ($after)"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: the uncovered window was drawn again ($after)"
