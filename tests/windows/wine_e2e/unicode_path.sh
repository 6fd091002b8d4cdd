#!/usr/bin/env bash
# A folder whose name is not ASCII: the Windows build receives it through the UTF-16 command
# line, writes the files under that very name, and prints it as UTF-8.
source "$(dirname "$0")/common.bash" "$@"

folder='carte_mémoire_日本_😀'
mkdir -p -- "$SCRATCH/win/$folder"
run_windows windows --console -k "$LETTER:\\$folder\\testfile.dat" 1M
[[ $(cat "$SCRATCH/windows.status") == 0 ]] || fail "exit status $(cat "$SCRATCH/windows.status"): $(cat "$SCRATCH/windows.err")"
[[ -f $SCRATCH/win/$folder/testfile_1.dat ]] || fail "no testfile_1.dat in $folder: $(ls -AR "$SCRATCH/win")"
grep -q "Creating file 1: $LETTER:\\\\$folder\\\\testfile_1.dat" "$SCRATCH/windows.out" ||
    fail "the folder's name is not printed as UTF-8: $(grep 'Creating file' "$SCRATCH/windows.out")"
echo "PASS: $folder written and named in UTF-8 under Wine"
