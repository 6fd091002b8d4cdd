#!/usr/bin/env bash
# A stick that goes away during the write (every operation fails once 16 MiB are written):
# in the banner's place, outlined and written in dark red on pale red, the window says that the
# device went away and what to do next; the console keeps its lines.
source "$(dirname "$0")/common.bash" "$@"

start_display
mount_fake_device --advertised 64M --vanish-after 16M
start_program
wait_for_window
click_item folder
choose_folder "$DEVICE_DIR"
type_size 48M
click_item run
# On a quiet machine the stick is gone within a frame or two, before a screenshot could catch
# the stop sign: wait for the failure banner itself, then for START.
for _ in $(seq 120); do
    after=$(screenshot after-run)
    (( $(count_colour "$after" "$FAILURE_PINK" "$END_BANNER_AREA") > 784 * 30 )) && break
    sleep 0.5
done
(( $(count_colour "$after" "$FAILURE_PINK" "$END_BANNER_AREA") > 784 * 30 )) || fail "no failure banner within 60 s ($after)"
wait_for_start_button 60
after=$(screenshot after-run)
(( $(count_colour "$after" "$FAILURE_TEXT" "$END_BANNER_AREA" 10%) > 400 )) || fail "no dark red text in the failure banner ($after)"
# The console's last line is the engine's error, with its red cross.
(( $(count_colour "$after" 'rgb(244,67,54)' 30x56+8+536 12%) > 30 )) || fail "no error line at the end of the console ($after)"

close_window
wait_for_exit 30
echo "PASS: the device that went away is explained in the banner's place ($after)"
