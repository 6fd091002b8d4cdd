#!/usr/bin/env bash
# A new window has no destination: Start is disabled (its play sign faded) with the hint
# "Choose the device first" beside it, and a click on it writes nothing. The folder button opens
# the dialog titled "Choose the folder on the device to test"; once a folder is chosen the hint
# is gone and Start is enabled.
source "$(dirname "$0")/common.bash" "$@"

# Right of the run control: the hint in the label colour, or (once gone) the mode in the lighter
# colour of disabled text.
HINT_AREA=150x18+100+130
LABEL_TEXT='rgb(80,80,80)'

start_display
xdotool mousemove 1020 760   # off the window: no hover changes between the screenshots
start_program
wait_for_window
idle=$(screenshot idle)
check_colour_emoji "$idle" disabled
(( $(count_colour "$idle" "$LABEL_TEXT" "$HINT_AREA" 20%) > 150 )) || fail "no hint beside the disabled Start ($idle)"

click_item run
clicked=$(wait_for_still_window 20 start-clicked)
(( $(count_colour "$clicked" 'rgb(244,67,54)' "$PLAY_SIGN_AREA" 10%) == 0 )) || fail "a run started without a destination ($clicked)"
[[ -z $(find "$SCRATCH" -name 'testfile*') ]] || fail "files written without a destination"

target="$SCRATCH/target"
mkdir -p "$target"
click_item folder
dialog=$(wait_for_dialog)
title=$(xdotool getwindowname "$dialog")
[[ $title == "Choose the folder on the device to test" ]] || fail "the folder dialog is titled \"$title\""
choose_folder "$target"
xdotool mousemove 1020 760
chosen=$(wait_for_still_window 20 chosen)
check_colour_emoji "$chosen" enabled
(( $(count_colour "$chosen" "$LABEL_TEXT" "$HINT_AREA" 20%) < 20 )) || fail "the hint stayed after a folder was chosen ($chosen)"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: Start disabled with its hint until a folder was chosen in the titled dialog ($chosen)"
