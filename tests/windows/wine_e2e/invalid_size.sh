#!/usr/bin/env bash
# An invalid size ends the Windows run as it ends the Linux one: the same lines, status 1, no file.
source "$(dirname "$0")/common.bash" "$@"

run_linux linux --console "$SCRATCH/linux/testfile.dat" 12Q
run_windows windows --console "$LETTER:\\testfile.dat" 12Q
mapfile -t dirs < <(windows_dir_texts)
compare_runs linux windows "${dirs[@]}"
[[ $(cat "$SCRATCH/windows.status") == 1 ]] || fail "exit status $(cat "$SCRATCH/windows.status"), expected 1"
grep -q 'Invalid size format: 12Q' "$SCRATCH/windows.err" || fail "no invalid-size line on standard error"
[[ -z $(ls -A "$SCRATCH/win") ]] || fail "the run left files"
echo "PASS: 12Q refused under Wine as on Linux, status 1"
