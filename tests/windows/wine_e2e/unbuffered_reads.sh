#!/usr/bin/env bash
# The verification reads past the system cache: every handle through which the Windows build
# reads a test file asks for FILE_NO_INTERMEDIATE_BUFFERING (Wine's trace of NtCreateFile shows
# the options each open passed), and the run prints the cache step's line but no warning that
# verification may be affected. Wine itself reads through the Linux page cache whatever the
# option says; on Windows the option is what keeps the cache out.
source "$(dirname "$0")/common.bash" "$@"

run_linux write --console -k "$SCRATCH/win/testfile.dat" 3M
[[ $(cat "$SCRATCH/write.status") == 0 ]] || fail "writing the set failed: $(cat "$SCRATCH/write.err")"
# Without the manifest the key is read from the files' first blocks: a third reading open,
# beside the cache step's and the pass's.
rm -f "$SCRATCH/win/testfile_kept.json"

WINEDEBUG=+file run_windows windows --console -v "$LETTER:\\testfile.dat"
[[ $(cat "$SCRATCH/windows.status") == 0 ]] || fail "exit status $(cat "$SCRATCH/windows.status")"
grep -q '^\[i\] Clearing disk cache for accurate verification\.\.\.' "$SCRATCH/windows.out" ||
    fail "no cache step line"
grep -q 'Verification may be affected' "$SCRATCH/windows.out" && fail "the cache warning is printed"

GENERIC_READ=$((0x80000000))
NO_INTERMEDIATE_BUFFERING=$((0x8))
reads=0
while read -r access options; do
    (( (0x$access & GENERIC_READ) != 0 )) || continue
    reads=$((reads + 1))
    (( (0x$options & NO_INTERMEDIATE_BUFFERING) != 0 )) ||
        fail "a test file was opened for reading with the cache (options=$options)"
done < <(grep 'NtCreateFile.*name=L"[^"]*testfile_[0-9]*\.dat"' "$SCRATCH/windows.err" |
         sed -n 's/.* access=\([0-9a-f]*\) .* options=\([0-9a-f]*\) .*/\1 \2/p')
(( reads >= 3 )) || fail "only $reads reading opens of the test files were seen"
echo "PASS: $reads reading opens of the test file, every one unbuffered; no cache warning"
