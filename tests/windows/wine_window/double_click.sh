#!/usr/bin/env bash
# brindlecap.exe started as a double click in Explorer starts it (by a window program, with no
# console and no standard handles) opens its window and no console: from the start until the
# window is drawn and a moment after, no other window shows on the display and no console host
# (conhost.exe, which draws a console's window under Wine) runs in the prefix. Closed, it ends
# with status 0. The launcher is BRINDLECAP_DOUBLE_CLICK (brindlecap_double_click.exe).
source "$(dirname "$0")/common.bash" "$@"

LAUNCHER=$(realpath -- "${BRINDLECAP_DOUBLE_CLICK:?the double click launcher, brindlecap_double_click.exe}")
OTHERS=$SCRATCH/other-windows.txt

# Notes every visible window with a name that is not the program's (a console's window is named
# after the program it runs; Wine's own windows have no name) in OTHERS.
note_other_windows() {
    local id name
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null)
        [[ $name == Brindlecap ]] || echo "window $id: $name" >>"$OTHERS"
    done
}

# Until killed, notes in OTHERS every console host that runs in this test's Wine prefix, looking
# every 20 ms: a console that a program lets go at once lives for a fraction of a second.
watch_console_hosts() {
    local file process
    while :; do
        for file in $(grep -l -a 'conhost\.exe' /proc/[0-9]*/cmdline 2>/dev/null); do
            process=${file%/cmdline}
            tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -q -x -F "WINEPREFIX=$WINEPREFIX" &&
                echo "console host: $(tr '\0' ' ' <"$file" 2>/dev/null)" >>"$OTHERS"
        done
        sleep 0.02
    done
}

start_display
: >"$OTHERS"
watch_console_hosts &
WATCHER=$!
trap 'kill "$WATCHER" 2>/dev/null; wait "$WATCHER" 2>/dev/null; cleanup' EXIT
ln -sfn -- "$DRIVE" "$DRIVE_LINK" || fail "cannot map $DRIVE to $LETTER:"
env BRINDLECAP_ITEM_LOG="$(winepath -w "$ITEMS" 2>/dev/null)" \
    wine "$LAUNCHER" "$(winepath -w "$EXE")" >"$ARTIFACTS/stdout.txt" 2>"$ARTIFACTS/stderr.txt" </dev/null &
APP_PID=$!

# As wait_for_window, looking for any other window all along.
for _ in $(seq 900); do
    note_other_windows
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window opened"
    WINDOW=$(xdotool search --onlyvisible --name '^Brindlecap$' 2>/dev/null | head -n 1)
    if [[ -n $WINDOW && -s $ITEMS ]] &&
        (( $(count_colour "$(screenshot first-frame)" 'rgb(248,248,248)') > 100000 )); then
        break
    fi
    WINDOW=""
    sleep 0.1
done
[[ -n $WINDOW ]] || fail "no drawn window named Brindlecap within 90 s"
for _ in $(seq 20); do
    note_other_windows
    sleep 0.1
done
shot=$(screenshot window)
[[ -s $OTHERS ]] && fail "a console or another window showed with the window: $(sort -u "$OTHERS" | head -n 5)"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: started as by a double click, the window opened with no console and no other window ($shot)"
