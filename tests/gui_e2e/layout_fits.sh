#!/usr/bin/env bash
# Everything fits from the smallest window (640 x 480) up: at 640 x 480 and at 800 x 600 no row
# runs into the panel's 8-point margin on the right or at the bottom (a clipped control would),
# and a long destination path is shortened rather than cut. (Without a window manager nothing
# enforces the minimum size hint; window_icon_and_minimum_size checks that it is set.)
source "$(dirname "$0")/common.bash" "$@"

PANEL='rgb(248,248,248)'

# Checks that the right and bottom margins of a WIDTH x HEIGHT window are bare panel.
check_margins() {
    local image=$1 width=$2 height=$3
    local right="8x$((height - 24))+$((width - 8))+24" bottom="$((width - 16))x8+8+$((height - 8))"
    (( $(count_colour "$image" "$PANEL" "$right") == 8 * (height - 24) )) || fail "something is drawn into the right margin at ${width}x$height ($image)"
    (( $(count_colour "$image" "$PANEL" "$bottom") == (width - 16) * 8 )) || fail "something is drawn into the bottom margin at ${width}x$height ($image)"
}

start_display
xdotool mousemove 1020 760
start_program
wait_for_window
target="$SCRATCH/target with a rather long folder name to show how a long destination path fits"
mkdir -p "$target"
choose_destination "$target"
xdotool mousemove 1020 760
check_margins "$(wait_for_still_window 20 800x600)" 800 600

resize_window 640 480
small=$(wait_for_still_window 20 640x480)
check_margins "$small" 640 480

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: nothing runs into the margins at 800 x 600 and 640 x 480 ($small)"
