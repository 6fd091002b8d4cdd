#!/usr/bin/env bash
# A Verify Only of a 32 MiB set on a 512 MiB stick found no fault but tested only part of the
# device: the banner is the neutral slate one that says so, never the green GENUINE one.
source "$(dirname "$0")/common.bash" "$@"

SLATE='rgb(84,110,122)'
GENUINE_GREEN='rgb(46,125,50)'

start_display
mount_fake_device --advertised 512M --mode genuine
# The set a Write Only left on the stick, written by the console.
"$PROGRAM" --console --skip-verify --keep-files "$DEVICE_DIR/testfile.dat" 32M >"$ARTIFACTS/write-only.txt" 2>&1 ||
    fail "the console could not write the set (see $ARTIFACTS/write-only.txt)"
start_program
wait_for_window
click_item menu:Mode
wait_for_item "mode:Verify Only" 10 >/dev/null
menu=$(wait_for_still_window 20 mode-menu)
click_item "mode:Verify Only"
click_item folder
choose_folder "$DEVICE_DIR"
screenshot settings >/dev/null
click_item run
wait_for_run_end 60
after=$(screenshot end-of-run)

(( $(count_colour "$after" "$SLATE" "$END_BANNER_AREA") > 784 * 30 )) || fail "no slate banner for a partial test ($after, menu: $menu)"
(( $(count_colour "$after" "$GENUINE_GREEN" "$END_BANNER_AREA") == 0 )) || fail "a green GENUINE banner for a partial test ($after)"
close_window
wait_for_exit 30
echo "PASS: a Verify Only of part of the stick is not headlined GENUINE ($after)"
