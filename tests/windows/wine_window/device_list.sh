#!/usr/bin/env bash
# The window's device list under Wine: a drive the system calls removable (Wine's "floppy" drive
# type, R:, with a volume label) is offered, a fixed drive (T:, Wine's default type) is not;
# picking R: makes it the destination, so START's hint goes.
source "$(dirname "$0")/common.bash" "$@"

REMOVABLE=R
REMOVABLE_LINK=$WINEPREFIX/dosdevices/${REMOVABLE,,}:
mkdir -p "$SCRATCH/removable"
printf 'BRINDLETEST\n' >"$SCRATCH/removable/.windows-label"  # the volume label Wine gives R:
DRIVES_KEY='HKLM\Software\Wine\Drives'
# The item log's names of the two drives' entries.
REMOVABLE_ITEM="device:$REMOVABLE:\\"
FIXED_ITEM="device:$LETTER:\\"

# The prefix is the window tests' own, and R: is this test's: both go back as they were.
forget_removable() {
    cleanup_app
    wineserver -k 2>/dev/null
    wine reg delete "$DRIVES_KEY" /v "${REMOVABLE,,}:" /f >/dev/null 2>&1
    rm -f -- "$REMOVABLE_LINK"
    cleanup
}
trap forget_removable EXIT

start_display
ln -sfn -- "$SCRATCH/removable" "$REMOVABLE_LINK" || fail "cannot map $SCRATCH/removable to $REMOVABLE:"
wine reg add "$DRIVES_KEY" /v "${REMOVABLE,,}:" /d floppy /f >/dev/null 2>&1 || fail "cannot make $REMOVABLE: removable"
# Wine reads the drive types when its server starts.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

start_program
wait_for_window
item start_hint >/dev/null || fail "no hint beside START in a new window ($(screenshot idle))"
click_item device
wait_for_item "$REMOVABLE_ITEM" 30 >/dev/null
shot=$(screenshot devices)
item "$FIXED_ITEM" >/dev/null && fail "the fixed drive $LETTER: is offered as a device ($shot)"
click_item "$REMOVABLE_ITEM"
for _ in $(seq 50); do
    item start_hint >/dev/null || break
    sleep 0.1
done
item start_hint >/dev/null && fail "START's hint stayed after $REMOVABLE: was picked ($(screenshot picked))"
close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: the removable $REMOVABLE: is offered and picked, the fixed $LETTER: is not ($shot)"
