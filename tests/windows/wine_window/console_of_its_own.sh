#!/usr/bin/env bash
# brindlecap.exe --console started with no console and no redirected output (a shortcut that
# gives the options, started as by a double click) opens a console of its own and prints the run
# there, as a console program would; Ctrl-C typed in that console during the run stops the run
# and removes its files before the program ends, with the status of an interrupted run (130).
# The launcher is BRINDLECAP_DOUBLE_CLICK (brindlecap_double_click.exe).
source "$(dirname "$0")/common.bash" "$@"

LAUNCHER=$(realpath -- "${BRINDLECAP_DOUBLE_CLICK:?the double click launcher, brindlecap_double_click.exe}")

start_display
ln -sfn -- "$DRIVE" "$DRIVE_LINK" || fail "cannot map $DRIVE to $LETTER:"
# 4G cannot be written before the close request arrives; the run stops within one batch.
wine "$LAUNCHER" "$(winepath -w "$EXE")" --console "$LETTER:\\testfile.dat" 4G \
    >"$ARTIFACTS/stdout.txt" 2>"$ARTIFACTS/stderr.txt" </dev/null &
APP_PID=$!

# The console's window is named after the program it runs.
for _ in $(seq 600); do
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its console opened"
    WINDOW=$(xdotool search --onlyvisible --name 'brindlecap\.exe$' 2>/dev/null | head -n 1)
    [[ -n $WINDOW ]] && break
    sleep 0.1
done
[[ -n $WINDOW ]] || fail "no console window named after brindlecap.exe within 60 s"
wait_for_test_files

# The run's lines are drawn in the console: white text on black, left of the scroll bar.
for _ in $(seq 300); do
    shot=$(screenshot console)
    text=$(count_colour "$shot" 'rgb(255,255,255)' 600x360+0+0)
    (( text > 2000 )) && break
    sleep 0.1
done
(( text > 2000 )) || fail "the console shows no lines ($text white pixels, $shot)"

xdotool windowfocus "$WINDOW" 2>/dev/null
xdotool key --window "$WINDOW" ctrl+c
wait_for_exit 120
[[ $APP_STATUS == 130 ]] || fail "exit status $APP_STATUS after Ctrl-C in the console during the run, expected 130"
[[ -z $(test_files) ]] || fail "test files left after Ctrl-C in the console: $(test_files)"
echo "PASS: --console with no console opened one, printed the run there, and Ctrl-C there stopped the run ($shot)"
