#!/usr/bin/env bash
# Ctrl-C in the terminal brindlecap.exe was started from stops a run while it writes: the notice
# is printed, the files written so far are removed, the run ends without a verdict and with
# status 130, as on Linux. Wine gives the window program the terminal as its console and turns
# the key into the console's Ctrl-C event; the lines go to files, as redirected output does.
# The 2 GiB go to a tmpfs of their own.
source "$(dirname "$0")/common.bash" "$@"

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: mounting a tmpfs needs root"
    exit 0
fi
mount -t tmpfs -o size=2200m tmpfs "$SCRATCH/win" || fail "cannot mount a tmpfs"
trap 'umount "$SCRATCH/win"; cleanup' EXIT

python3 "$(dirname "$0")/../support/in_terminal.py" wine "$EXE" --console "$LETTER:\\testfile.dat" 2G \
    >"$SCRATCH/windows.out" 2>"$SCRATCH/windows.err" </dev/null &
pid=$!
for _ in $(seq 600); do
    grep -q 'Creating file 1' "$SCRATCH/windows.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q 'Creating file 1' "$SCRATCH/windows.out" || fail "the run did not start writing: $(cat "$SCRATCH/windows.err")"
kill -INT "$pid"
wait "$pid"
status=$?

grep -q '^Interrupt signal received, stopping\.\.\.' "$SCRATCH/windows.out" || fail "no interrupt notice"
grep -q 'Test interrupted: no verdict' "$SCRATCH/windows.out" || fail "no 'Test interrupted: no verdict' line"
grep -q 'FRAUD\|GENUINE' "$SCRATCH/windows.out" "$SCRATCH/windows.err" && fail "an interrupted run gave a verdict"
[[ $status == 130 ]] || fail "exit status $status, expected 130"
[[ -z $(ls -A "$SCRATCH/win") ]] || fail "the interrupted run left files: $(ls -A "$SCRATCH/win")"
echo "PASS: Ctrl-C under Wine stopped the run: no verdict, files removed, status 130"
