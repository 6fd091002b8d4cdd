#!/usr/bin/env bash
# The global bar moves with the bytes: in the middle of writing a 256 MiB run (one file, which
# the engine's own "Global progress" lines count only when it is whole), the bar is already
# partly filled, as the "Whole run" line under it says. The window's title shows the phase and
# that share meanwhile ("12% Writing - Brindlecap"), and only "Brindlecap" once the run is over.
source "$(dirname "$0")/common.bash" "$@"

# The global bar during a run at 800 x 600, under the operation's title and bar.
RUNNING_GLOBAL_BAR_AREA=700x14+10+220

start_display
mount_fake_device --advertised 512M --mode genuine --rate 32M
start_program
wait_for_window
click_item folder
choose_folder "$DEVICE_DIR"
type_size 256M
click_item run
wait_for_stop_button 30

# Waits for a fill of at least 10 % of the bar while the file is still short of 256 MiB.
moved=""
title=""
for i in $(seq 300); do
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during the run"
    written=$(stat -c %s "$DEVICE_DIR/testfile_1.dat" 2>/dev/null || echo 0)
    shot=$(screenshot writing)
    fill=$(count_colour "$shot" "$BAR_FILL" "$RUNNING_GLOBAL_BAR_AREA")
    now=$(xdotool getwindowname "$WINDOW" 2>/dev/null)
    [[ $now =~ ^[0-9]+%\ Writing\ -\ Brindlecap$ ]] && title=$now
    if (( fill > 700 * 14 / 10 )); then
        (( written < 256 * 1024 * 1024 )) && moved=yes
        break
    fi
    sleep 0.1
done
[[ -n $moved ]] || fail "the global bar did not move during the write ($fill pixels at $written bytes written, $shot)"

[[ -n $title ]] || fail "the title never showed the phase and share during the write (last: \"$now\")"

wait_for_run_end 120
for i in $(seq 50); do
    now=$(xdotool getwindowname "$WINDOW" 2>/dev/null)
    [[ $now == Brindlecap ]] && break
    sleep 0.1
done
[[ $now == Brindlecap ]] || fail "the title after the run is \"$now\""
close_window
wait_for_exit 30
echo "PASS: the global bar was partly filled with $written of 268435456 bytes written, the title read \"$title\" ($shot)"
