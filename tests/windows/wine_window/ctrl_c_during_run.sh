#!/usr/bin/env bash
# Ctrl-C in the terminal brindlecap.exe was started from closes the window as its close button
# does: during a run under Wine it stops the run and removes its files before the program ends
# with status 0, as closing the window does (close_during_run.sh).
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program_from_terminal
wait_for_window
start_long_run
kill -INT "$APP_PID"
wait_for_exit 120
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after Ctrl-C during the run, expected 0"
[[ -z $(test_files) ]] || fail "test files left after Ctrl-C during the run: $(test_files)"
echo "PASS: Ctrl-C in the terminal closed the window during the run, which stopped and removed its files ($SHOT)"
