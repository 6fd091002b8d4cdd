#!/usr/bin/env bash
# Closing during a run stops it and waits for its cleanup; closing again meanwhile does not
# quit and leave the test files behind, it asks. Here the device (the simulated stick) is made
# to hang mid-write, so the stop takes as long as the test needs: the first close shows
# "Stopping: removing test files…", the second dims the window under the question, "Wait"
# takes the question away and the program stays; once the device answers again the run stops,
# its files are removed and the window closes by itself with status 0.
source "$(dirname "$0")/common.bash" "$@"

FAKE_DEVICE="$(dirname "$PROGRAM")/tests/fake_device"
PANEL='rgb(248,248,248)'

[[ -x $FAKE_DEVICE ]] || { echo "SKIP: the simulated stick was not built (libfuse3-dev missing)"; exit 0; }
(( EUID == 0 )) || { echo "SKIP: mounting the simulated stick needs root"; exit 0; }
[[ -r /dev/fuse && -w /dev/fuse ]] || { echo "SKIP: /dev/fuse is not usable here"; exit 0; }

STICK="$SCRATCH/stick"
DEVICE_PID=""
stop_device() {
    [[ -n $DEVICE_PID ]] || return 0
    kill -CONT "$DEVICE_PID" 2>/dev/null
    fusermount3 -u "$STICK" 2>/dev/null || umount -l "$STICK" 2>/dev/null
    kill "$DEVICE_PID" 2>/dev/null
    wait "$DEVICE_PID" 2>/dev/null
    DEVICE_PID=""
}
trap 'stop_device; cleanup' EXIT

mkdir -p "$STICK"
"$FAKE_DEVICE" "$STICK" --advertised $((2 << 30)) --mode genuine >"$SCRATCH/device.log" 2>&1 &
DEVICE_PID=$!
for i in $(seq 100); do
    grep -q " $STICK " /proc/self/mounts && break
    kill -0 "$DEVICE_PID" 2>/dev/null || { echo "SKIP: the simulated stick cannot mount here: $(cat "$SCRATCH/device.log")"; exit 0; }
    sleep 0.1
done
grep -q " $STICK " /proc/self/mounts || fail "the simulated stick did not mount"

start_display
start_program
wait_for_window
choose_destination "$STICK"
type_size 1G
click_item run
for i in $(seq 600); do
    [[ -e $STICK/testfile_1.dat ]] && (( $(stat -c %s "$STICK/testfile_1.dat") > 4 << 20 )) && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before writing"
    sleep 0.05
done
[[ -e $STICK/testfile_1.dat ]] || fail "no test file appeared ($(screenshot no-run))"
kill -STOP "$DEVICE_PID"   # the stick stops answering: the run's next write waits for it
# (Nothing here may look at the stick until it answers again: that would wait too.)
xdotool mousemove 1020 760

close_window
wait_for_item closing_notice 10 >/dev/null   # the close was taken: the run is being stopped
stopping=$(screenshot stopping)
kill -0 "$APP_PID" 2>/dev/null || fail "the first close quit during the run"
(( $(count_colour "$stopping" "$PANEL") > 200000 )) || fail "the window is dimmed after one close ($stopping)"

close_window
for i in $(seq 100); do
    kill -0 "$APP_PID" 2>/dev/null || fail "the second close quit without asking"
    asked=$(screenshot asked)
    (( $(count_colour "$asked" "$PANEL") < 50000 )) && break
    sleep 0.1
done
(( $(count_colour "$asked" "$PANEL") < 50000 )) || fail "no question over a dimmed window after the second close ($asked)"

click_item quit:wait
xdotool mousemove 1020 760
for i in $(seq 100); do
    kill -0 "$APP_PID" 2>/dev/null || fail "\"Wait\" quit the program"
    waiting=$(screenshot waiting)
    (( $(count_colour "$waiting" "$PANEL") > 200000 )) && break
    sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null || fail "\"Wait\" quit the program"
(( $(count_colour "$waiting" "$PANEL") > 200000 )) || fail "the question stayed after \"Wait\" ($waiting)"

kill -CONT "$DEVICE_PID"   # the stick answers again: the run stops, its files are removed
wait_for_exit 120
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after the close, expected 0"
leftovers=$(find "$STICK" -name 'testfile*')
[[ -z $leftovers ]] || fail "test files left on the stick: $leftovers"
echo "PASS: the second close asked, \"Wait\" kept the program until the cleanup ended ($asked)"
