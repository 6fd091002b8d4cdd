#!/usr/bin/env bash
# At the end of a run on a counterfeit (it announces 64 MiB and holds 16), when the verdict
# banner and the device map take their room from the console, the console still shows the
# run's last lines ("1 file(s) deleted", "Test completed successfully", both with the green
# check mark) with its scroll bar at the end: at 800 x 600, then at 640 x 480, where the map
# still has its place above the console.
source "$(dirname "$0")/common.bash" "$@"

# Checks that IMAGE of a WIDTH x HEIGHT window shows the console's last line.
check_last_line_in_view() {
    local image=$1 width=$2 height=$3
    (( $(console_grab_at_bottom "$image" "$width" "$height") > 30 )) ||
        fail "the console's scroll bar is not at the end at ${width}x$height ($image)"
    (( $(console_last_rows_checks "$image" "$width" "$height") > 40 )) ||
        fail "the console's last rows are not the run's last lines at ${width}x$height ($image)"
}

start_display
mount_fake_device --advertised 64M --mode wrap --real 16M --rate 64M
start_program
wait_for_window
run_on_device 48M
check_last_line_in_view "$(screenshot end-800x600)" 800 600

resize_window 640 480
click_item run
wait_for_stop_button 30
wait_for_run_end 120
small=$(screenshot end-640x480)
check_last_line_in_view "$small" 640 480
# The map stays in view above the console's rows, not squeezed to a strip.
map=($(wait_for_item device_map 10)) || exit 1
console=($(item console)) || fail "no console drawn at 640x480 ($small)"
(( map[3] - map[1] >= 40 && map[3] <= console[1] )) || fail "no map in view above the console at 640x480 ($small)"

close_window
wait_for_exit 30
echo "PASS: the run's last line is in view at its end at 800 x 600 and 640 x 480 ($small)"
