#!/usr/bin/env bash
# A user's file at a numbered name is never opened for writing, truncated or deleted: the
# Windows run fails that file as the Linux run does, and the file keeps every byte.
source "$(dirname "$0")/common.bash" "$@"

for side in linux win; do
    head -c 200000 /dev/urandom >"$SCRATCH/$side/testfile_1.dat"
done
cp -- "$SCRATCH/win/testfile_1.dat" "$SCRATCH/original"

run_linux linux --console "$SCRATCH/linux/testfile.dat" 1M
run_windows windows --console "$LETTER:\\testfile.dat" 1M
mapfile -t dirs < <(windows_dir_texts)
compare_runs linux windows "${dirs[@]}"
grep -q 'testfile_1.dat: not a test file' "$SCRATCH/windows.out" "$SCRATCH/windows.err" ||
    fail "the Windows run did not refuse the user's file"
cmp -s -- "$SCRATCH/original" "$SCRATCH/win/testfile_1.dat" || fail "the user's file was changed"
[[ $(ls -A "$SCRATCH/win") == testfile_1.dat ]] || fail "the run left files: $(ls -A "$SCRATCH/win")"
echo "PASS: the user's file at a numbered name is untouched under Wine, as on Linux (status $(cat "$SCRATCH/windows.status"))"
