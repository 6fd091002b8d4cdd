#!/usr/bin/env bash
# A whole run started from the window: a folder chosen in the folder dialog, 8M typed in the
# size field, Start. The test files appear, the run ends with a full global bar and a console
# of messages, the files are gone, and the window stays open until it is closed.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program
wait_for_window
before=$(screenshot before-run)
(( $(console_ink "$before") < 100 )) || fail "the console of a new window is not empty ($before)"

target="$SCRATCH/target"
mkdir -p "$target"
click_item folder
choose_folder "$target"
type_size 8M
screenshot settings >/dev/null
click_item run

# The verification pauses 500 ms after writing, so the files are there long enough to be seen.
seen=""
for i in $(seq 600); do
    [[ -e $target/testfile_1.dat ]] && { seen=yes; break; }
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during the run"
    sleep 0.05
done
[[ -n $seen ]] || fail "no test file appeared in the chosen folder ($(screenshot no-run))"
wait_for_run_end 120
after=$(screenshot after-run)
leftovers=$(find "$target" -name 'testfile*')
[[ -z $leftovers ]] || fail "test files left after the run: $leftovers"
(( $(console_ink "$after") > 3000 )) || fail "the console shows no messages after the run ($after)"
# The success lines carry the green check mark.
(( $(count_colour "$after" 'rgb(124,179,66)' "$CONSOLE_AREA" 12%) > 30 )) || fail "no coloured check mark in the console ($after)"
check_colour_emoji "$after"
kill -0 "$APP_PID" 2>/dev/null || fail "the window closed after the run"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: run from the window wrote, verified and removed its files ($after)"
