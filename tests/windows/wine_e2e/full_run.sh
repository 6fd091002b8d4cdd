#!/usr/bin/env bash
# A whole console run of 64 MiB (write, verify, report, cleanup) under Wine prints the Linux
# build's transcript, line for line once paths and timings are made equal, and exits 0 like it.
source "$(dirname "$0")/common.bash" "$@"

run_linux linux --console "$SCRATCH/linux/testfile.dat" 64M
run_windows windows --console "$LETTER:\\testfile.dat" 64M
mapfile -t dirs < <(windows_dir_texts)
compare_runs linux windows "${dirs[@]}"
[[ $(cat "$SCRATCH/windows.status") == 0 ]] || fail "exit status $(cat "$SCRATCH/windows.status"), expected 0"
grep -q '^\[OK\] GENUINE' "$SCRATCH/windows.out" || fail "no GENUINE verdict under Wine"
grep -q '^\[i\] Verifying file 1/1: T\?.*testfile_1.dat' "$SCRATCH/windows.out" || fail "file 1 was not verified"
[[ -z $(ls -A "$SCRATCH/win") ]] || fail "the Windows run left files: $(ls -A "$SCRATCH/win")"
echo "PASS: 64M under Wine: $(wc -l <"$SCRATCH/windows.out") lines, the Linux transcript, exit 0, files removed"
