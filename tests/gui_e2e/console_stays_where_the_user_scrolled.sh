#!/usr/bin/env bash
# A user who scrolls the console up during a run to read is left there: at the end of the run,
# when the verdict banner and the map change the layout, the view does not jump to the end.
source "$(dirname "$0")/common.bash" "$@"

start_display
mount_fake_device --advertised 256M --mode genuine --rate 16M
start_program
wait_for_window
click_item folder
choose_folder "$DEVICE_DIR"
type_size 96M
click_item run
wait_for_stop_button 30

# Once the log is longer than the console, the wheel over it scrolls it up to its first lines.
for i in $(seq 300); do
    shot=$(screenshot writing)
    (( $(console_grab_at_bottom "$shot" 800 600) > 30 )) && break
    sleep 0.1
done
(( $(console_grab_at_bottom "$shot" 800 600) > 30 )) || fail "the console did not fill and follow its end ($shot)"
xdotool mousemove --window "$WINDOW" 400 560 click --repeat 40 --delay 10 4
scrolled=$(screenshot scrolled-up)
(( $(console_grab_at_bottom "$scrolled" 800 600) == 0 )) || fail "the wheel did not scroll the console up ($scrolled)"

wait_for_run_end 120
after=$(screenshot end-of-run)
(( $(console_grab_at_bottom "$after" 800 600) == 0 )) || fail "the console jumped to its end after the user scrolled up ($after)"
# The view is where the user left it: the log's first lines, none of the last ones.
(( $(console_last_rows_checks "$after" 800 600) == 0 )) || fail "the console shows the run's last lines ($after)"

close_window
wait_for_exit 30
echo "PASS: the console stayed where the user scrolled it during the run ($after)"
