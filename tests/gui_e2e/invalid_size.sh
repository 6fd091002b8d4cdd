#!/usr/bin/env bash
# A size of "abc" is outlined in red as it is typed; started from the window, it ends that run
# with its error lines in the console, an empty global bar, and in the banner's place the
# reason in dark red on pale red; the window stays open and still closes with status 0.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_program
wait_for_window
target="$SCRATCH/target"
mkdir -p "$target"
choose_destination "$target"
type_size abc
marked=""
for i in $(seq 50); do
    typed=$(screenshot typed)
    (( $(count_colour "$typed" 'rgb(211,47,47)' 540x30+40+50 10%) > 300 )) && { marked=yes; break; }
    sleep 0.1
done
[[ -n $marked ]] || fail "the invalid size is not marked as typed ($typed)"
click_item run
wait_for_start_button 60
# Once the window stands still after the run, a program that the invalid size ended is gone.
shot=$(wait_for_still_window 20 after-run)
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended on an invalid size"
# Nothing ran: the global bar stays empty (its text says "Failed") instead of showing 100 %.
(( $(count_colour "$shot" "$BAR_FILL" "$BARS_AREA") < 1000 )) || fail "the global bar filled after an invalid size ($shot)"
# The two error lines carry the red cross.
(( $(count_colour "$shot" 'rgb(244,67,54)' "$CONSOLE_AREA" 12%) > 30 )) || fail "no coloured error cross in the console ($shot)"
(( $(count_colour "$shot" "$FAILURE_PINK" "$END_BANNER_AREA") > 784 * 30 )) || fail "no failure banner in the banner's place ($shot)"
(( $(count_colour "$shot" "$FAILURE_TEXT" "$END_BANNER_AREA" 10%) > 400 )) || fail "no dark red text in the failure banner ($shot)"
[[ -z $(find "$target" "$SCRATCH/cwd" -name 'testfile*') ]] || fail "the invalid run left files"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: invalid size reported in the console, window stayed open, closed with status 0 ($shot)"
