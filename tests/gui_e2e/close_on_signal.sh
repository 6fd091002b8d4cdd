#!/usr/bin/env bash
# SIGTERM or SIGINT sent to the window's process closes it as its close button does: a run in
# progress is stopped and its files removed first, then the program ends with status 0. An
# idle window closes at once.
source "$(dirname "$0")/common.bash" "$@"

# An ignored signal stays ignored (a job started in the background or under nohup inherits
# SIGINT ignored), so the program gets both signals at their default, as from a terminal,
# whatever this script inherited.
start_with_default_signals() {
    start_program env --default-signal=INT,TERM
}

start_display
target="$SCRATCH/target"
mkdir -p "$target"
for signal in TERM INT; do
    start_with_default_signals
    wait_for_window
    choose_destination "$target"
    # 4G cannot be written before the signal arrives; the run stops within one batch.
    type_size 4G
    click_item run
    for i in $(seq 600); do
        [[ -e $target/testfile_1.dat ]] && break
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before writing"
        sleep 0.05
    done
    [[ -e $target/testfile_1.dat ]] || fail "no test file appeared ($(screenshot no-run-$signal))"
    kill -s "$signal" "$APP_PID"
    wait_for_exit 120
    [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after SIG$signal during a run, expected 0"
    leftovers=$(find "$target" "$SCRATCH/cwd" -mindepth 1)
    [[ -z $leftovers ]] || fail "SIG$signal did not stop the run and clean up before the window closed: $leftovers"
done

# Idle, the frame loop sleeps in SDL_WaitEventTimeout; the signal still reaches it.
start_with_default_signals
wait_for_window
kill -s TERM "$APP_PID"
wait_for_exit 5
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after SIGTERM to an idle window, expected 0"
echo "PASS: SIGTERM and SIGINT closed the window, stopping and cleaning up a run first, with status 0"
