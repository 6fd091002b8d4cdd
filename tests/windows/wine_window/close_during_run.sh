#!/usr/bin/env bash
# Closing the window during a run under Wine stops the run and removes its files before the
# program ends with status 0, as on Linux.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program
wait_for_window
click_item folder
choose_folder "$LETTER:\\"
# 4G cannot be written before the close request arrives; the run stops within one batch.
type_size 4G
click_item run

wait_for_test_files
shot=$(screenshot writing)
close_window
wait_for_exit 120
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing during the run, expected 0"
[[ -z $(test_files) ]] || fail "test files left after closing during the run: $(test_files)"
echo "PASS: closing during the run stopped it and removed its files ($shot)"
