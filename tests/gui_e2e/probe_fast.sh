#!/usr/bin/env bash
# Probe (fast) in the window: a fake block device that wraps at 16 MiB of its 64 MiB is chosen in
# the drop-down (the window started with --force, since a loop device is neither removable nor on
# USB), probed on the worker, and judged in the banner as a wrap-around, with the probed
# positions on the device map; every byte of the device is the same afterwards.
source "$(dirname "$0")/common.bash" "$@"

start_display
start_fake_block_device wrap 64 16
before=$(device_checksum "$BLOCK_DEVICE")
mkdir -p "$SCRATCH/journals"
PROGRAM_ARGS=(--force)
start_program BRINDLECAP_PROBE_JOURNAL_DIR="$SCRATCH/journals"
wait_for_window

probe_block_device
wait_for_item "verdict:wrap_around" 120 >/dev/null || exit 1
wait_for_item device_map 10 >/dev/null || exit 1
xdotool mousemove --window "$WINDOW" 785 585   # over nothing: the button's tooltip goes
result=$(wait_for_still_window 20 result)
# The banner is a verdict's (red for a fraud), never the failure's pink.
(( $(count_colour "$result" "$FAILURE_PINK" "$END_BANNER_AREA") < 100 )) || fail "the banner is a failure's ($result)"
[[ -z $(ls -A "$SCRATCH/journals") ]] || fail "the probe left its journal: $(ls "$SCRATCH/journals")"
after=$(device_checksum "$BLOCK_DEVICE")
[[ $before == "$after" ]] || fail "the device changed: $before before the probe, $after after"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: Probe (fast) judged the wrap-around and gave every byte back ($result)"
