#!/usr/bin/env bash
# A crafted counterfeit: a 64 MiB set whose device holds 16 MiB and wraps around, so every
# block past 16 MiB holds a copy of the first 16 MiB. A verify-only run of the Windows build on
# it gives the Linux build's verdict, report and exit status.
source "$(dirname "$0")/common.bash" "$@"

run_linux write --console -k "$SCRATCH/linux/testfile.dat" 64M
[[ $(cat "$SCRATCH/write.status") == 0 ]] || fail "writing the set failed: $(cat "$SCRATCH/write.err")"
set_file=$SCRATCH/linux/testfile_1.dat
for quarter in 1 2 3; do
    dd if="$set_file" of="$set_file" bs=16M count=1 seek="$quarter" conv=notrunc status=none || fail "dd"
done
cp -- "$set_file" "$SCRATCH/win/testfile_1.dat"
# The kept set's manifest goes with it: both runs judge the set it describes.
cp -- "$SCRATCH/linux/testfile_kept.json" "$SCRATCH/win/testfile_kept.json"

run_linux linux --console -v "$SCRATCH/linux/testfile.dat"
run_windows windows --console -v "$LETTER:\\testfile.dat"
mapfile -t dirs < <(windows_dir_texts)
compare_runs linux windows "${dirs[@]}"
# The verdict is an error line: standard error.
verdict=$(grep -h 'SEVERE FRAUD' "$SCRATCH/windows.err" | tr -d '\r')
[[ -n $verdict ]] || fail "no SEVERE FRAUD verdict under Wine: $(cat "$SCRATCH/windows.err")"
grep -q 'Survival rate: 25.0000%' "$SCRATCH/windows.out" || fail "not 25 % of the blocks survived under Wine"
[[ $(cat "$SCRATCH/windows.status") == 1 ]] || fail "exit status $(cat "$SCRATCH/windows.status"), expected 1"
cmp -s -- "$set_file" "$SCRATCH/win/testfile_1.dat" || fail "the verify-only run changed the set"
echo "PASS: the same verdict under Wine as on Linux: $verdict; status 1"
