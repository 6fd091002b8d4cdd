#!/usr/bin/env bash
# The block-level probe is Linux's alone for now: the .exe says so, ends with status 2 and
# touches nothing, whatever device it is given.
source "$(dirname "$0")/common.bash" "$@"

run_windows windows --console --probe '\\.\PhysicalDrive1'
[[ $(cat "$SCRATCH/windows.status") == 2 ]] || fail "exit status $(cat "$SCRATCH/windows.status"), expected 2"
grep -qx -- '--probe is not available on Windows yet' <(tr -d '\r' < "$SCRATCH/windows.err") ||
    fail "standard error lacks the line: $(cat "$SCRATCH/windows.err")"
[[ -z $(ls -A "$SCRATCH/win") ]] || fail "the run left files"
echo "PASS: --probe refused under Wine with status 2"
