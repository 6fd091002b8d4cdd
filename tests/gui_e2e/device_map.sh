#!/usr/bin/env bash
# The end of a run on a counterfeit that wraps around (it announces 64 MiB and holds 16): the
# map of the device beside the speed graph shows the first two thirds of the written range
# overwritten by the last third, which is intact, with the legend's swatches.
source "$(dirname "$0")/common.bash" "$@"

start_display
mount_fake_device --advertised 64M --mode wrap --real 16M
start_program
wait_for_window
run_on_device 48M
after=$(screenshot end-of-run)

red=$(count_colour "$after" "$OVERWRITTEN_RED" "$END_MAP_CELLS_AREA")
green=$(count_colour "$after" "$INTACT_GREEN" "$END_MAP_CELLS_AREA")
(( 2 * red > 3 * green && green > 300 )) || fail "the map does not show 2/3 overwritten and 1/3 intact: $red red, $green green pixels ($after)"
# Overwritten comes first on the device: its cells fill the top rows, the intact ones the bottom.
read -r cells_w cells_h cells_x cells_y <<<"$(tr 'x+' '  ' <<<"$END_MAP_CELLS_AREA")"
top="${cells_w}x8+${cells_x}+${cells_y}"
bottom="${cells_w}x8+${cells_x}+$((cells_y + 28))"
(( $(count_colour "$after" "$OVERWRITTEN_RED" "$top") > 1000 && $(count_colour "$after" "$INTACT_GREEN" "$top") == 0 )) ||
    fail "the top rows of the map are not the overwritten start of the device ($after)"
(( $(count_colour "$after" "$INTACT_GREEN" "$bottom") > 300 )) || fail "no intact cells at the end of the map ($after)"
[[ -z $(find "$DEVICE_DIR" -name 'testfile*') ]] || fail "test files left on the device"

close_window
wait_for_exit 30
echo "PASS: the device map shows the overwritten and the intact regions ($after)"
