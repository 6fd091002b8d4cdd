#!/usr/bin/env bash
# A run in progress on a slow simulated stick (16 MiB/s): below the global bar the live figures
# (speed, amount done, elapsed time, time left) change from one second to the next, and the
# speed graph grows with the write pass in its colour, then the read pass in the other.
source "$(dirname "$0")/common.bash" "$@"

start_display
mount_fake_device --advertised 256M --mode genuine --rate 16M
start_program
wait_for_window

click_item folder
choose_folder "$DEVICE_DIR"
type_size 96M
click_item run

# Waits up to SECONDS for at least MIN pixels of COLOUR in the graph; prints the screenshot.
wait_for_trace() {
    local colour=$1 min=$2 seconds=$3 name=$4 i shot
    for i in $(seq $((seconds * 4))); do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during the run"
        shot=$(screenshot "$name")
        if (( $(count_colour "$shot" "$colour" "$CHARTS_AREA") >= min )); then
            echo "$shot"
            return 0
        fi
        sleep 0.25
    done
    fail "no $colour trace of $min pixels in the graph within $seconds s ($shot)"
}

early=$(wait_for_trace "$WRITE_TRACE" 20 60 writing-early)
# Within 10 s of writing, the trace grows and the figures move on.
for i in $(seq 40); do
    sleep 0.25
    later=$(screenshot writing-later)
    (( $(count_colour "$later" "$WRITE_TRACE" "$CHARTS_AREA") > $(count_colour "$early" "$WRITE_TRACE" "$CHARTS_AREA") )) &&
        [[ $(crop_hash "$early" "$FIGURES_AREA") != $(crop_hash "$later" "$FIGURES_AREA") ]] && break
done
(( $(count_colour "$later" "$WRITE_TRACE" "$CHARTS_AREA") > $(count_colour "$early" "$WRITE_TRACE" "$CHARTS_AREA") )) ||
    fail "the write pass's trace did not grow ($early, $later)"
# The figures are text in the rows under the global bar; elapsed time, amount and speed move on.
(( $(figures_ink "$later") > 1500 )) || fail "no figures under the global bar ($later)"
[[ $(crop_hash "$early" "$FIGURES_AREA") != $(crop_hash "$later" "$FIGURES_AREA") ]] ||
    fail "the figures did not change in 10 s of writing ($early, $later)"
[[ -e $DEVICE_DIR/testfile_1.dat ]] || fail "no test file on the device during the run"

reading=$(wait_for_trace "$READ_TRACE" 20 60 reading)
(( $(count_colour "$reading" "$WRITE_TRACE" "$CHARTS_AREA") > 100 )) || fail "the write pass's trace went away ($reading)"
wait_for_run_end 120
close_window
wait_for_exit 30
echo "PASS: live figures and a growing speed graph of both passes ($later, $reading)"
