#!/usr/bin/env bash
# Closing the window while a run writes stops the run first: the program ends with status 0
# only after the run's cleanup, so no test file is left behind.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program
wait_for_window
target="$SCRATCH/target"
mkdir -p "$target"
choose_destination "$target"
# 4G cannot be written before the close request arrives; the run stops within one batch.
type_size 4G
click_item run
for i in $(seq 600); do
    [[ -e $target/testfile_1.dat ]] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before writing"
    sleep 0.05
done
[[ -e $target/testfile_1.dat ]] || fail "no test file appeared ($(screenshot no-run))"
# While the run goes on, the run control is the Stop button with its red stop sign.
stop_shown=""
for i in $(seq 20); do
    shot=$(screenshot running)
    (( $(count_colour "$shot" 'rgb(244,67,54)' "$PLAY_SIGN_AREA" 10%) > 40 )) && { stop_shown=yes; break; }
    sleep 0.1
done
[[ -n $stop_shown ]] || fail "no coloured stop sign on the run control ($shot)"
close_window
wait_for_exit 120
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
leftovers=$(find "$target" "$SCRATCH/cwd" -name 'testfile*')
[[ -z $leftovers ]] || fail "the run was not stopped and cleaned up before the window closed: $leftovers"
echo "PASS: closing during a run stopped it, removed its files and ended with status 0"
