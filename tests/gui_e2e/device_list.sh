#!/usr/bin/env bash
# The idle window shows the device drop-down beside the folder button. This machine has no
# removable device mounted (checked in sysfs first), so the closed drop-down says so, and opened
# it lists one entry that cannot be chosen; the destination stays unset and Start disabled.
source "$(dirname "$0")/common.bash" "$@"

DEVICE_BOX=250x20+174+29        # the closed drop-down, right of the folder button
BELOW_BOX=250x30+174+52         # where the opened list shows, over the size field
WIDGET_TEXT='rgb(60,60,60)'
DISABLED_TEXT='rgb(153,153,153)'

# A disk the drop-down would offer: marked removable, or on a USB or memory-card bus.
removable_disk_here() {
    local disk
    for disk in /sys/block/*; do
        [[ $(cat "$disk/removable" 2>/dev/null) == 1 ]] && return 0
        [[ $(readlink -f "$disk/device" 2>/dev/null) == */usb* ]] && return 0
        [[ $(basename "$disk") == mmcblk* ]] && return 0
    done
    return 1
}
if removable_disk_here; then
    echo "SKIP: this machine has a removable disk; the test needs none mounted"
    exit 0
fi

start_display
xdotool mousemove 1020 760   # off the window: no hover changes between the screenshots
start_program
wait_for_window
# The list is read on its own thread: wait for the first reading's text in the drop-down.
for i in $(seq 300); do
    idle=$(screenshot idle)
    (( $(count_colour "$idle" "$WIDGET_TEXT" "$DEVICE_BOX" 15%) > 120 )) && break
    sleep 0.1
done
idle=$(wait_for_still_window 20 idle)
# The closed drop-down: a box in the widget colour holding its text ("No removable device
# mounted") and the arrow.
(( $(count_colour "$idle" 'rgb(230,230,230)' "$DEVICE_BOX") > 2500 )) || fail "no drop-down beside the folder button ($idle)"
(( $(count_colour "$idle" "$WIDGET_TEXT" "$DEVICE_BOX" 15%) > 120 )) || fail "the drop-down shows no text ($idle)"
(( $(count_colour "$idle" "$DISABLED_TEXT" "$BELOW_BOX" 8%) < 10 )) || fail "something is drawn below the closed drop-down ($idle)"
check_colour_emoji "$idle" disabled   # nothing chosen: Start stays disabled

click_item device
xdotool mousemove 1020 760
opened=$(wait_for_still_window 20 opened)
# Opened, it covers the size field with its list: one entry in the colour of disabled text.
(( $(count_colour "$opened" "$DISABLED_TEXT" "$BELOW_BOX" 8%) > 60 )) || fail "the opened drop-down lists no unavailable entry ($opened)"
(( $(count_colour "$opened" 'rgb(255,255,255)' "$BELOW_BOX") < $(count_colour "$idle" 'rgb(255,255,255)' "$BELOW_BOX") / 2 )) ||
    fail "the opened list does not cover the size field ($opened)"

# Clicking the entry chooses nothing: the window still has no destination.
click_item device:none
after=$(wait_for_still_window 20 after-click)
check_colour_emoji "$after" disabled
[[ -z $(find "$SCRATCH" -name 'testfile*') ]] || fail "files written without a destination"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: the drop-down says no removable device is mounted and offers none ($idle, $opened)"
