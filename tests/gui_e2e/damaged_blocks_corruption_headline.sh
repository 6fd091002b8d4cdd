#!/usr/bin/env bash
# A stick that changes the content of a few blocks (every 256th of a 48 MiB run: 3 blocks):
# the banner's headline is the amber-red DATA CORRUPTION one, and the map shows the damaged
# cells at a visible size, not as dots among 768 cells.
source "$(dirname "$0")/common.bash" "$@"

CORRUPTION_AMBER_RED='rgb(216,67,21)'
DAMAGED_PURPLE='rgb(142,36,170)'
# The right half of the window below the banner: the map, its legend's swatch included.
MAP_HALF_AREA=392x300+400+280

start_display
mount_fake_device --advertised 64M --mode flip --flip-every 256
start_program
wait_for_window
run_on_device 48M
after=$(screenshot end-of-run)

(( $(count_colour "$after" "$CORRUPTION_AMBER_RED" "$END_BANNER_AREA") > 784 * 40 )) ||
    fail "no amber-red corruption banner ($after)"
# The legend's swatch is 10 x 10; three damaged cells add at least 3 x 6 x 6 on top.
purple=$(count_colour "$after" "$DAMAGED_PURPLE" "$MAP_HALF_AREA")
(( purple >= 100 + 3 * 36 )) || fail "the damaged cells are not drawn at a visible size: $purple purple pixels ($after)"

close_window
wait_for_exit 30
echo "PASS: a corruption headline and visible damaged cells ($purple purple pixels, $after)"
