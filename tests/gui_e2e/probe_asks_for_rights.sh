#!/usr/bin/env bash
# Probe (fast) from a window that may not open the device asks pkexec for administrator rights:
# the window runs as the user nobody, in a mount namespace of its own where /usr/bin/pkexec is a
# stand-in that takes the user as authorized (tests/support/stand_in_pkexec, setuid root and
# runnable by nobody's group only). The console probe it runs as root judges the wrap-around,
# the banner gives the verdict from its report, and the device gets every byte back. A pkexec
# that cannot give the rights leaves the window giving the command to run.
source "$(dirname "$0")/common.bash" "$@"

NOBODY=65534
STAND_IN=${BRINDLECAP_STAND_IN_PKEXEC:-}
[[ -n $STAND_IN && -x $STAND_IN ]] || fail "the stand-in pkexec was not built"
for tool in setpriv unshare; do
    command -v $tool >/dev/null 2>&1 || fail "$tool is missing (Debian package util-linux)"
done

start_display
start_fake_block_device wrap 64 16
before=$(device_checksum "$BLOCK_DEVICE")

prepare_nobody
mkdir -p "$SCRATCH/journals" "$SCRATCH/bin"
install -o root -g "$NOBODY" -m 4750 "$STAND_IN" "$SCRATCH/bin/pkexec"
# /usr/bin with the stand-in pkexec over it, for this window only.
if ! unshare -m --propagation private sh -c \
    'mount -t overlay overlay -o "lowerdir=$1:/usr/bin" /usr/bin && test -u /usr/bin/pkexec' sh "$SCRATCH/bin"; then
    echo "SKIP: no overlay mount in a mount namespace of its own here"
    exit 0
fi
PROGRAM_RUNNER=(unshare -m --propagation private sh -c
    'mount -t overlay overlay -o "lowerdir=$1:/usr/bin" /usr/bin && shift && exec "$@"' sh "$SCRATCH/bin"
    "${NOBODY_RUNNER[@]}")
PROGRAM_ARGS=(--force)

# Opens the window, probes the fake from it, and waits for the banner item NAME; sets SHOT to
# the screenshot of the banner (not printed: the window's process must stay this shell's).
probe_in_window() {
    start_program HOME="$SCRATCH/nobody" XDG_STATE_HOME="$SCRATCH/nobody/state" \
        BRINDLECAP_PROBE_JOURNAL_DIR="$SCRATCH/journals"
    wait_for_window
    probe_block_device
    wait_for_item "$1" 120 >/dev/null || exit 1
    xdotool mousemove --window "$WINDOW" 785 585   # over nothing: the button's tooltip goes
    SHOT=$(wait_for_still_window 20 "${1//:/-}") || exit 1
}

close_and_wait() {
    close_window
    wait_for_exit 30
    [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
}

# A pkexec that cannot give the rights (here: not setuid, so it cannot become root, and ends with
# pkexec's 127): the banner gives the command to run, and nothing touched the device.
chmod 0755 "$SCRATCH/bin/pkexec"
probe_in_window refused:administrator_rights
refused=$SHOT
(( $(count_colour "$refused" "$FAILURE_PINK" "$END_BANNER_AREA") > 3000 )) || fail "the banner is not the failure's ($refused)"
[[ $(device_checksum "$BLOCK_DEVICE") == "$before" ]] || fail "the device changed though the rights were not given"
close_and_wait

# Rights given: the probe runs as root and its report gives the verdict.
chmod 4750 "$SCRATCH/bin/pkexec"
probe_in_window verdict:wrap_around
result=$SHOT
(( $(count_colour "$result" "$FAILURE_PINK" "$END_BANNER_AREA") < 100 )) || fail "the banner is a failure's ($result)"
[[ -z $(ls -A "$SCRATCH/journals") ]] || fail "the probe left its journal: $(ls "$SCRATCH/journals")"
[[ -z $(ls -A "$SCRATCH/nobody/state/brindlecap" 2>/dev/null) ]] || fail "the report was left behind"
after=$(device_checksum "$BLOCK_DEVICE")
[[ $before == "$after" ]] || fail "the device changed: $before before the probe, $after after"
close_and_wait
echo "PASS: without the rights pkexec could give, the window gave the command; with them, the verdict of the probe it ran ($refused, $result)"
