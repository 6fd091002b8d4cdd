#!/usr/bin/env bash
# Log-off or shutdown during a run under Wine (wineboot --end-session --shutdown: the session's
# end messages to every window, then the end of every process) stops the run and removes its
# files before the process is ended, as closing the window does. Windows ends the process once
# its window has answered, so its exit status is the system's, not the program's.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program
wait_for_window
start_long_run
wine wineboot --end-session --shutdown >"$ARTIFACTS/wineboot.txt" 2>&1 || fail "wineboot could not end the session"
wait_for_exit 120
[[ -z $(test_files) ]] || fail "test files left after the session ended during the run: $(test_files)"
echo "PASS: the session's end during the run stopped it and removed its files (status $APP_STATUS, $SHOT)"
