#!/usr/bin/env bash
# Closing the window during a run under Wine stops the run and removes its files before the
# program ends with status 0, as on Linux.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program
wait_for_window
start_long_run
close_window
wait_for_exit 120
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing during the run, expected 0"
[[ -z $(test_files) ]] || fail "test files left after closing during the run: $(test_files)"
echo "PASS: closing during the run stopped it and removed its files ($SHOT)"
