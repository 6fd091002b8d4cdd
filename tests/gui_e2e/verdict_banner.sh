#!/usr/bin/env bash
# The end of a run on a counterfeit that wraps around (it announces 64 MiB and holds 16): a red
# banner with white text appears under the run control, where nothing was drawn before; the
# operation area says Done and the global bar is full.
source "$(dirname "$0")/common.bash" "$@"

start_display
mount_fake_device --advertised 64M --mode wrap --real 16M
start_program
wait_for_window
before=$(screenshot before-run)
(( $(count_colour "$before" "$BANNER_RED" "$END_BANNER_AREA") == 0 )) || fail "a banner before any run ($before)"
run_on_device 48M
after=$(screenshot end-of-run)

(( $(count_colour "$after" "$BANNER_RED" "$END_BANNER_AREA") > 784 * 50 )) || fail "no red banner under the run control ($after)"
(( $(count_colour "$after" 'rgb(255,255,255)' "$END_BANNER_AREA" 10%) > 500 )) || fail "no white text on the banner ($after)"
close_window
wait_for_exit 30
echo "PASS: a red verdict banner after a run on a counterfeit ($after)"
