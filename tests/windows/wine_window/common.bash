# Shared by the window tests of the Windows build under Wine (sourced, not run): a private Xvfb
# display, brindlecap.exe started without --console, a scratch directory that Wine sees as a
# drive of its own, screenshots under the artifacts directory, and the window's item log (the
# place of each control, BRINDLECAP_ITEM_LOG) to click where the window drew.
#
# Usage in a test: source "$(dirname "$0")/common.bash" "$@"
#   (args: WINDOWS_EXE WINEPREFIX DRIVE_LETTER ARTIFACTS_ROOT)

set -uo pipefail

EXE=$(realpath -- "${1:?brindlecap.exe}")
export WINEPREFIX=$(realpath -- "${2:?Wine prefix}")
LETTER=${3:?drive letter}
mkdir -p -- "${4:?artifacts directory}"
ARTIFACTS="$(cd -- "$4" && pwd)/wine_window/$(basename "$0" .sh)"
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../support/window_pictures.bash"
source "$HERE/../../support/window_items.bash"
WM_CLOSE=$HERE/../../gui_e2e/wm_close.py
CONVERT=/usr/bin/convert
export WINEDEBUG=-all
unset WAYLAND_DISPLAY

SCRATCH=$(mktemp -d /tmp/brindlecap-wine-window.XXXXXX)
DRIVE=$SCRATCH/drive         # LETTER:\ under Wine
ITEMS=$SCRATCH/items.txt     # the window's item log, as Wine writes it
DRIVE_LINK=$WINEPREFIX/dosdevices/${LETTER,,}:
mkdir -p "$DRIVE"
APP_PID=""
APP_STATUS=""
XVFB_PID=""
WINDOW=""

cleanup_app() {
    if [[ -n $APP_PID ]] && kill -0 "$APP_PID" 2>/dev/null; then
        kill -KILL "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
    APP_PID=""
}

cleanup() {
    cleanup_app
    # The prefix is the window tests' own: its server and every process on it end with the test.
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    rm -f -- "$DRIVE_LINK"
    rm -rf -- "$SCRATCH"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [[ -s $ARTIFACTS/stderr.txt ]]; then
        echo "--- program's standard error:" >&2
        cat "$ARTIFACTS/stderr.txt" >&2
    fi
    exit 1
}

require_tools() {
    local tool
    for tool in Xvfb xdotool xwd wine "$CONVERT" /usr/bin/python3; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/install-deps windows installs it)"
    done
    [[ -d $WINEPREFIX ]] || fail "no Wine prefix at $WINEPREFIX"
}

# Starts Xvfb on a free display number and exports DISPLAY (a display is ours once its lock
# names our Xvfb).
start_display() {
    require_tools
    rm -rf "$ARTIFACTS"
    mkdir -p "$ARTIFACTS"
    local attempt number i
    for attempt in $(seq 20); do
        number=$((100 + RANDOM % 800))
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$ARTIFACTS/xvfb.log" &
        XVFB_PID=$!
        for i in $(seq 100); do
            kill -0 "$XVFB_PID" 2>/dev/null || break
            if [[ -S /tmp/.X11-unix/X$number && $(tr -d '[:space:]' </tmp/.X$number-lock 2>/dev/null) == "$XVFB_PID" ]]; then
                export DISPLAY=":$number"
                return 0
            fi
            sleep 0.1
        done
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    done
    fail "Xvfb did not start on a free display (see $ARTIFACTS/xvfb.log)"
}

# Starts brindlecap.exe without arguments, as a double click does, with the drive mapped and
# extra VAR=value settings.
start_program() {
    ln -sfn -- "$DRIVE" "$DRIVE_LINK" || fail "cannot map $DRIVE to $LETTER:"
    env BRINDLECAP_ITEM_LOG="$(winepath -w "$ITEMS" 2>/dev/null)" "$@" wine "$EXE" \
        >"$ARTIFACTS/stdout.txt" 2>"$ARTIFACTS/stderr.txt" </dev/null &
    APP_PID=$!
}

# As start_program, from a terminal (support/in_terminal.py): Wine gives the window program the
# terminal as its console, and SIGINT sent to APP_PID is typed there as Ctrl-C.
start_program_from_terminal() {
    ln -sfn -- "$DRIVE" "$DRIVE_LINK" || fail "cannot map $DRIVE to $LETTER:"
    env BRINDLECAP_ITEM_LOG="$(winepath -w "$ITEMS" 2>/dev/null)" "$@" \
        /usr/bin/python3 "$HERE/../support/in_terminal.py" wine "$EXE" \
        >"$ARTIFACTS/stdout.txt" 2>"$ARTIFACTS/stderr.txt" </dev/null &
    APP_PID=$!
}

# Waits until the window is mapped and its first frame is drawn; sets WINDOW.
wait_for_window() {
    local i
    for i in $(seq 900); do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window opened"
        WINDOW=$(xdotool search --onlyvisible --name '^Brindlecap$' 2>/dev/null | head -n 1)
        if [[ -n $WINDOW && -s $ITEMS ]] &&
            (( $(count_colour "$(screenshot first-frame)" 'rgb(248,248,248)') > 100000 )); then
            return 0
        fi
        sleep 0.1
    done
    fail "no drawn window named Brindlecap within 90 s"
}

# Closes the window as a window manager's close button does.
close_window() {
    /usr/bin/python3 "$WM_CLOSE" "$WINDOW" || fail "cannot send the close request"
}

# Waits up to SECONDS for the program to end; sets APP_STATUS.
wait_for_exit() {
    local seconds=$1 i
    for i in $(seq $((seconds * 10))); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$APP_PID" 2>/dev/null && fail "the program was still running $seconds s after the close request"
    wait "$APP_PID"
    APP_STATUS=$?
    APP_PID=""
}

# Where the client area starts inside the window Wine made (no window manager: Wine draws no
# frame, so it is the window's own origin unless a caption shows).
CLIENT_X=0
CLIENT_Y=0

# Waits for the program's dialog whose title starts with TITLE (by default the folder dialog), a
# second window, and prints its id.
wait_for_dialog() {
    local title=${1:-Choose the folder} i id
    for i in $(seq 300); do
        for id in $(xdotool search --onlyvisible --name "^$title" 2>/dev/null); do
            [[ $id != "$WINDOW" ]] && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    fail "the dialog \"$title\" did not open ($(screenshot no-dialog))"
}

# Saves the report with File > Save report…, accepting the name and folder the dialog suggests
# (Return, pressed again until the dialog takes it); sets DIALOG_TITLE.
save_suggested_report() {
    local dialog i
    click_item menu:File
    click_item "file:Save report"
    dialog=$(wait_for_dialog "Save the test report")
    DIALOG_TITLE=$(xdotool getwindowname "$dialog")
    for i in $(seq 40); do
        xdotool windowfocus "$dialog" 2>/dev/null
        xdotool key Return
        for _ in $(seq 5); do
            xdotool search --onlyvisible --name '^Save the test report' 2>/dev/null | grep -q -x "$dialog" || return 0
            sleep 0.1
        done
    done
    fail "the save dialog did not close ($(screenshot save-dialog))"
}

# Chooses the folder PATH (a Windows path) in the open folder dialog by typing it, as a user can.
choose_folder() {
    local path=$1 dialog i
    dialog=$(wait_for_dialog)
    DIALOG_TITLE=$(xdotool getwindowname "$dialog")
    sleep 1
    xdotool windowfocus "$dialog" 2>/dev/null
    xdotool type --delay 30 "$path"
    sleep 0.3
    xdotool key Return
    for i in $(seq 300); do
        xdotool search --onlyvisible --name 'Choose the folder' 2>/dev/null | grep -q -x "$dialog" || return 0
        sleep 0.1
    done
    fail "the folder dialog did not close"
}

# Replaces the text of the size field with TEXT.
type_size() {
    click_item size
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
    xdotool key Tab
}

# Prints the names of the test files on the drive.
test_files() {
    find "$DRIVE" -name 'testfile*'
}

# Waits up to 30 s for the run just started to create its first test file on the drive.
wait_for_test_files() {
    local i
    for i in $(seq 600); do
        [[ -n $(test_files) ]] && return 0
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during the run"
        sleep 0.05
    done
    fail "no test file appeared on $LETTER: ($(screenshot no-run))"
}

# Starts a 4G run on the mapped drive, which cannot end before what the test does next arrives
# (the run stops within one batch), and waits until its first file is there; sets SHOT to a
# screenshot of the window writing.
start_long_run() {
    click_item folder
    choose_folder "$LETTER:\\"
    type_size 4G
    click_item run
    wait_for_test_files
    SHOT=$(screenshot writing)
}
