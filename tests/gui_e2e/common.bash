# Shared by the window tests (sourced, not run): a private Xvfb display, the program under
# test in a scratch directory, screenshots kept under the artifacts directory, and cleanup.
#
# Usage in a test: source "$(dirname "$0")/common.bash" "$@"   (args: PROGRAM ARTIFACTS_ROOT)

set -uo pipefail

PROGRAM=$(realpath -- "${1:?program path}")
mkdir -p -- "${2:?artifacts directory}"
ARTIFACTS="$(cd -- "$2" && pwd)/gui_e2e/$(basename "$0" .sh)"
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../support/window_pictures.bash"
source "$HERE/../support/window_items.bash"
CONVERT=/usr/bin/convert   # ImageMagick's, not a stand-in elsewhere on the PATH

APP_PID=""
APP_STATUS=""
XVFB_PID=""
WINDOW=""
DEVICE_PID=""
DEVICE_DIR=""
BLOCK_PID=""      # the fake block device's keeper (start_fake_block_device)
BLOCK_DEVICE=""
PROGRAM_ARGS=()   # the program's arguments, after its name (start_program)
PROGRAM_RUNNER=() # what runs the program, such as setpriv and its options (start_program)
SCRATCH=$(mktemp -d /tmp/brindlecap-gui-e2e.XXXXXX)
ITEMS=$SCRATCH/items.txt   # the window's item log: where it drew each control

cleanup() {
    if [[ -n $APP_PID ]] && kill -0 "$APP_PID" 2>/dev/null; then
        kill -KILL "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
    # Unmounted before the scratch directory goes, which would otherwise empty the device.
    if [[ -n $DEVICE_PID ]]; then
        fusermount3 -u "$DEVICE_DIR" 2>/dev/null || umount -l "$DEVICE_DIR" 2>/dev/null
        kill "$DEVICE_PID" 2>/dev/null
        wait "$DEVICE_PID" 2>/dev/null
    fi
    # After the program, which may hold the device open; the keeper takes down the loop
    # device and its daemons on SIGTERM.
    if [[ -n $BLOCK_PID ]]; then
        kill "$BLOCK_PID" 2>/dev/null
        wait "$BLOCK_PID" 2>/dev/null
    fi
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    rm -rf "$SCRATCH"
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
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "SKIP: Xvfb is not installed (Debian package xvfb)"
        exit 0
    fi
    local tool
    for tool in xdotool xwd "$CONVERT" /usr/bin/python3; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/install-deps installs it)"
    done
    [[ -x $PROGRAM ]] || fail "no program at $PROGRAM"
}

# Starts Xvfb on a free display number and exports DISPLAY. Xvfb takes its lock file
# atomically and ends when another server holds the number, so tests started together each
# end up on a display of their own: a display is ours once its lock names our Xvfb.
start_display() {
    require_tools
    rm -rf "$ARTIFACTS"
    mkdir -p "$ARTIFACTS"
    local attempt number i
    for attempt in $(seq 20); do
        number=$((100 + RANDOM % 800))
        # -noreset: by default the server resets when its last client leaves, refusing
        # connections meanwhile, which the fallback attempt (a new connection) runs into.
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$ARTIFACTS/xvfb.log" &
        XVFB_PID=$!
        for i in $(seq 100); do
            kill -0 "$XVFB_PID" 2>/dev/null || break
            if [[ -S /tmp/.X11-unix/X$number && $(tr -d '[:space:]' </tmp/.X$number-lock 2>/dev/null) == "$XVFB_PID" ]]; then
                export DISPLAY=":$number"
                unset WAYLAND_DISPLAY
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

# Mounts the simulated stick (tests/support/fake_device) on DEVICE_DIR with the given options,
# such as --advertised 64M --mode wrap --real 16M. Skips the test where it cannot be mounted.
mount_fake_device() {
    local program=${BRINDLECAP_FAKE_DEVICE:-} i
    if [[ -z $program || ! -x $program ]]; then
        echo "SKIP: the simulated device was not built (Debian package libfuse3-dev)"
        exit 0
    fi
    if [[ $(id -u) != 0 || ! -w /dev/fuse ]]; then
        echo "SKIP: mounting the simulated device needs root and /dev/fuse"
        exit 0
    fi
    DEVICE_DIR="$SCRATCH/device"
    mkdir -p "$DEVICE_DIR"
    "$program" "$DEVICE_DIR" "$@" >"$ARTIFACTS/device.log" 2>&1 &
    DEVICE_PID=$!
    for i in $(seq 100); do
        awk -v dir="$DEVICE_DIR" '$5 == dir { found = 1 } END { exit !found }' /proc/self/mountinfo && return 0
        kill -0 "$DEVICE_PID" 2>/dev/null || break
        sleep 0.1
    done
    fail "the simulated device did not mount (see $ARTIFACTS/device.log)"
}

# Makes a fake block device (tests/support/fake_block_device: a real /dev/loopN of our nbdkit
# plugin behind nbdfuse) with MODE ADVERTISED_MIB [REAL_MIB]; sets BLOCK_DEVICE. Skips the test
# where it cannot be made (not root, nbdkit or nbdfuse missing).
start_fake_block_device() {
    local program=${BRINDLECAP_FAKE_BLOCK_DEVICE:-} i
    if [[ -z $program || ! -x $program ]]; then
        echo "SKIP: the fake block device was not built (Debian package nbdkit-plugin-dev)"
        exit 0
    fi
    if [[ $(id -u) != 0 ]]; then
        echo "SKIP: a fake block device needs root (loop devices and FUSE)"
        exit 0
    fi
    "$program" "$@" >"$SCRATCH/block-device.txt" 2>"$ARTIFACTS/block-device.log" &
    BLOCK_PID=$!
    for i in $(seq 300); do
        BLOCK_DEVICE=$(head -n 1 "$SCRATCH/block-device.txt" 2>/dev/null)
        [[ -n $BLOCK_DEVICE ]] && return 0
        if ! kill -0 "$BLOCK_PID" 2>/dev/null; then
            wait "$BLOCK_PID"
            local status=$?
            BLOCK_PID=""
            if [[ $status == 77 ]]; then
                echo "SKIP: $(cat "$ARTIFACTS/block-device.log")"
                exit 0
            fi
            fail "the fake block device did not start (see $ARTIFACTS/block-device.log)"
        fi
        sleep 0.1
    done
    fail "the fake block device did not start within 30 s"
}

# Prepares the window to run as the user nobody (uid NOBODY), from a folder of its own under the
# scratch directory that also holds its item log; sets NOBODY_RUNNER, the command to run it
# through. Skips the test where nobody cannot run the program or reach the display.
prepare_nobody() {
    chmod 711 "$SCRATCH"
    mkdir -p "$SCRATCH/nobody"
    chown "$NOBODY:$NOBODY" "$SCRATCH/nobody"
    ITEMS=$SCRATCH/nobody/items.txt
    NOBODY_RUNNER=(setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups)
    if ! "${NOBODY_RUNNER[@]}" test -x "$PROGRAM"; then
        echo "SKIP: the user nobody cannot run $PROGRAM (a folder on its path is closed to others)"
        exit 0
    fi
    if ! "${NOBODY_RUNNER[@]}" xdotool getmouselocation >/dev/null 2>&1; then
        echo "SKIP: the user nobody cannot reach the X display"
        exit 0
    fi
}

# Picks BLOCK_DEVICE in the drop-down and presses Probe (fast). The list is read on its own
# thread: the drop-down is opened until the device is in it.
probe_block_device() {
    local attempt
    for attempt in $(seq 20); do
        click_item device
        wait_for_item "device:$BLOCK_DEVICE" 3 >/dev/null 2>&1 && break
        xdotool key Escape
        sleep 0.5
    done
    click_item "device:$BLOCK_DEVICE"
    click_item probe
}

# Prints a hash of every byte of the block device DEVICE, read past the page cache.
device_checksum() {
    dd if="$1" iflag=direct bs=1M status=none | sha1sum | cut -d' ' -f1
}

# Starts the program in the scratch directory with extra VAR=value settings.
start_program() {
    mkdir -p "$SCRATCH/cwd"
    rm -f "$ITEMS"   # a program started earlier in the test left its own
    (cd "$SCRATCH/cwd" && exec env GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 BRINDLECAP_ITEM_LOG="$ITEMS" "$@" "${PROGRAM_RUNNER[@]}" "$PROGRAM" "${PROGRAM_ARGS[@]}" \
        >"$ARTIFACTS/stdout.txt" 2>"$ARTIFACTS/stderr.txt") &
    APP_PID=$!
}

# Waits until the program's window is mapped and drawn; sets WINDOW.
wait_for_window() {
    local i
    for i in $(seq 600); do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window opened"
        WINDOW=$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Brindlecap$' 2>/dev/null | head -n 1)
        if [[ -n $WINDOW ]] && (( $(count_colour "$(screenshot first-frame)" 'rgb(248,248,248)') > 100000 )); then
            return 0
        fi
        sleep 0.1
    done
    fail "no drawn window named Brindlecap within 60 s"
}

# Closes the window as a window manager's close button does.
close_window() {
    /usr/bin/python3 "$HERE/wm_close.py" "$WINDOW" || fail "cannot send the close request"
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

# Points the mouse at X,Y inside the window and clicks.
click_at() {
    xdotool mousemove --window "$WINDOW" "$1" "$2" click 1
}

# Gives the keyboard to the window, as a click on it would with a window manager.
focus_window() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
}

# The play (or stop) sign at the left of the run control, where the window last drew it (a low
# window draws the control higher up); the 800 x 600 place before the window has drawn it.
play_sign_area() {
    local rect
    rect=($(item run)) || { echo "$PLAY_SIGN_AREA"; return 0; }
    echo "20x20+${rect[0]}+${rect[1]}"
}

# Whether IMAGE shows the global bar full: its fill covers most of the bar (its text the rest).
global_bar_full() {
    local rect width height
    rect=($(item global_bar)) || return 1
    width=$((rect[2] - rect[0])) height=$((rect[3] - rect[1]))
    (( $(count_colour "$1" "$BAR_FILL" "${width}x$height+${rect[0]}+${rect[1]}") > width * height * 8 / 10 ))
}

# Where the pictures are checked in the 800 x 600 window, in window pixels (taken from a
# screenshot of the layout; a layout change shows up as a failure here, with the screenshot to
# look at). The controls are clicked where the window says it drew them (click_item).
PLAY_SIGN_AREA=20x20+8+129
FOLDER_SIGN_AREA=26x24+140+27
GLOBAL_BAR_AREA=784x20+8+193
BARS_AREA=784x150+8+150
CONSOLE_AREA=784x300+8+245
BAR_FILL='rgb(144,209,255)'
# Below the global bar while a run is shown: two rows of figures, then the speed graph and,
# after the verification, the device map beside it.
FIGURES_AREA=784x36+8+240
CHARTS_AREA=784x140+8+278
WRITE_TRACE='rgb(30,110,220)'
READ_TRACE='rgb(0,150,136)'
# After a verification the verdict banner sits under the run control and moves the rest down;
# the device map is the right half of the charts row, its cells under a two-row legend.
END_BANNER_AREA=784x64+8+154
END_MAP_CELLS_AREA=380x40+408+390
BANNER_RED='rgb(198,40,40)'
OVERWRITTEN_RED='rgb(229,57,53)'
INTACT_GREEN='rgb(67,160,71)'
# A run that failed says why in the banner's place: dark red text on pale red.
FAILURE_PINK='rgb(255,235,238)'
FAILURE_TEXT='rgb(183,28,28)'

# The play sign's orange, and the same faded as the toolkit draws a disabled button (Start
# before a destination was chosen).
PLAY_ORANGE='rgb(255,152,0)'
FADED_PLAY_ORANGE='rgb(248,186,95)'

# The emoji of the run control and the folder button are drawn in colour: the play sign's
# orange square (faded while Start is disabled: pass "disabled") and the folder's yellow.
check_colour_emoji() {
    local image=$1 orange=$PLAY_ORANGE
    [[ ${2:-enabled} == disabled ]] && orange=$FADED_PLAY_ORANGE
    (( $(count_colour "$image" "$orange" "$PLAY_SIGN_AREA" 10%) > 40 )) || fail "the play sign is not drawn in colour ($image)"
    (( $(count_colour "$image" 'rgb(255,227,108)' "$FOLDER_SIGN_AREA" 10%) > 60 )) || fail "the folder sign is not drawn in colour ($image)"
}

# Waits for the program's second window (the folder dialog) and prints its id.
wait_for_dialog() {
    local i id
    for i in $(seq 300); do
        for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
            [[ $id == "$WINDOW" ]] && continue
            if [[ $(xdotool getwindowgeometry "$id" 2>/dev/null) =~ Geometry:\ ([0-9]+)x ]] && (( BASH_REMATCH[1] > 100 )); then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    fail "the folder dialog did not open"
}

# Chooses FOLDER in the open folder dialog by typing its path, as a user can.
choose_folder() {
    local folder=$1 dialog i
    dialog=$(wait_for_dialog)
    focus_window "$dialog"
    xdotool key ctrl+l
    sleep 0.3
    xdotool type --delay 20 "$folder"
    sleep 0.3
    xdotool key Return
    for i in $(seq 300); do
        xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -q -x "$dialog" || return 0
        sleep 0.1
    done
    fail "the folder dialog did not close"
}

# Chooses FOLDER as the destination with the folder button and its dialog.
choose_destination() {
    click_item folder
    choose_folder "$1"
}

# Replaces the text of the size field with TEXT.
type_size() {
    click_item size
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
}

# Waits up to SECONDS for the run to end: the play sign is back on the run control and the
# global bar is full. (The bars move down while an operation is shown, and again under the
# verdict banner after a verification, hence the taller area.)
wait_for_run_end() {
    local seconds=$1 i shot
    for i in $(seq $((seconds * 2))); do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during the run"
        shot=$(screenshot progress)
        if (( $(count_colour "$shot" 'rgb(255,152,0)' "$(play_sign_area)" 10%) > 40 )) && global_bar_full "$shot"; then
            return 0
        fi
        sleep 0.5
    done
    fail "the run did not end within $seconds s"
}

# Chooses DEVICE_DIR in the folder dialog, types SIZE, starts the run and waits for its end.
run_on_device() {
    click_item folder
    choose_folder "$DEVICE_DIR"
    type_size "$1"
    click_item run
    wait_for_run_end 120
}

# Prints how many pixels of the figures rows are not the panel colour (their text).
figures_ink() {
    count_colour "$1" 'rgb(248,248,248)' "$FIGURES_AREA" | { read -r panel; echo $((784 * 36 - panel)); }
}

# Prints a hash of the pixels of IMAGE within GEOMETRY.
crop_hash() {
    "$CONVERT" "$1" -crop "$2" +repage -alpha off rgb:- | sha1sum | cut -d' ' -f1
}

# Waits up to SECONDS for the play sign to come back on the run control: the end of a run that
# stopped or failed, whose global bar keeps the value it had.
wait_for_start_button() {
    local seconds=$1 i shot
    for i in $(seq $((seconds * 2))); do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during the run"
        shot=$(screenshot progress)
        (( $(count_colour "$shot" 'rgb(255,152,0)' "$(play_sign_area)" 10%) > 40 )) && return 0
        sleep 0.5
    done
    fail "START did not come back within $seconds s"
}

# Prints how many pixels of the console area are not the panel colour (its text and emoji).
console_ink() {
    count_colour "$1" 'rgb(248,248,248)' "$CONSOLE_AREA" | { read -r panel; echo $((784 * 300 - panel)); }
}

# The console's scroll bar runs down the right edge of the panel to its bottom margin; its grab
# is drawn in the outline grey. Prints how many grab pixels IMAGE of a WIDTH x HEIGHT window has
# in the last 16 pixels of that scroll bar: the view is at the end of the log when there are.
console_grab_at_bottom() {
    local image=$1 width=$2 height=$3
    count_colour "$image" 'rgb(190,190,190)' "10x16+$((width - 20))+$((height - 24))"
}

# Prints how many pixels of the green check mark the last three console rows of IMAGE of a
# WIDTH x HEIGHT window hold (a run's last two lines are "files deleted" and "Test completed").
console_last_rows_checks() {
    local image=$1 width=$2 height=$3
    count_colour "$image" 'rgb(124,179,66)' "30x56+8+$((height - 64))" 12%
}

# Waits up to SECONDS for the run control to show the stop sign: a run has started.
wait_for_stop_button() {
    local seconds=$1 i shot
    for i in $(seq $((seconds * 10))); do
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before the run started"
        shot=$(screenshot starting)
        (( $(count_colour "$shot" 'rgb(244,67,54)' "$(play_sign_area)" 10%) > 40 )) && return 0
        sleep 0.1
    done
    fail "the run did not start within $seconds s ($shot)"
}

# Resizes the window to WIDTH x HEIGHT and waits until it has that size.
resize_window() {
    local i
    xdotool windowsize --sync "$WINDOW" "$1" "$2" 2>/dev/null || xdotool windowsize "$WINDOW" "$1" "$2"
    for i in $(seq 50); do
        [[ $(xdotool getwindowgeometry "$WINDOW") == *"Geometry: $1x$2"* ]] && return 0
        sleep 0.1
    done
    fail "the window did not take the size $1 x $2"
}
