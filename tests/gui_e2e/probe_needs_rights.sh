#!/usr/bin/env bash
# Probe (fast) without the right to open the device: the window runs as the user nobody, who may
# read the device list but not open /dev/loopN. With neither pkexec nor udisks2 to ask for the
# rights, the banner says, error-coloured, the command to run as the console does ("Probing
# /dev/loopN needs administrator rights: run sudo brindlecap --probe /dev/loopN"); nothing is
# written to the device.
source "$(dirname "$0")/common.bash" "$@"

NOBODY=65534
if [[ -x /usr/bin/pkexec ]]; then
    echo "SKIP: pkexec is installed: the window asks it for the rights before it gives the command"
    exit 0
fi
command -v setpriv >/dev/null 2>&1 || fail "setpriv is missing (Debian package util-linux)"

start_display
start_fake_block_device wrap 64 16
before=$(device_checksum "$BLOCK_DEVICE")
written_before=$(awk '{ print $7 }' "/sys/block/${BLOCK_DEVICE#/dev/}/stat")

# The user nobody runs the program from a folder of its own, and writes its item log there.
prepare_nobody
PROGRAM_RUNNER=("${NOBODY_RUNNER[@]}")
PROGRAM_ARGS=(--force)
start_program HOME="$SCRATCH/nobody" XDG_STATE_HOME="$SCRATCH/nobody/state"
wait_for_window

probe_block_device
wait_for_item "refused:administrator_rights" 30 >/dev/null || exit 1
xdotool mousemove --window "$WINDOW" 785 585   # over nothing: the button's tooltip goes
shown=$(wait_for_still_window 20 needs-rights)
(( $(count_colour "$shown" "$FAILURE_PINK" "$END_BANNER_AREA") > 3000 )) || fail "the banner is not the failure's ($shown)"
(( $(count_colour "$shown" "$FAILURE_TEXT" "$END_BANNER_AREA" 10%) > 300 )) || fail "the banner says nothing ($shown)"
written_after=$(awk '{ print $7 }' "/sys/block/${BLOCK_DEVICE#/dev/}/stat")
[[ $written_before == "$written_after" ]] || fail "the device was written to"
after=$(device_checksum "$BLOCK_DEVICE")
[[ $before == "$after" ]] || fail "the device changed"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: without the rights, the window gives the command to run ($shown)"
