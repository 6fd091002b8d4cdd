#!/usr/bin/env bash
# brindlecap.exe started from a terminal with its output redirected to files (Wine gives the
# window program the terminal as its console): console mode writes the Linux build's transcript
# to those files, line for line once paths and timings are made equal, and exits with the Linux
# build's status, 0 for a whole 16 MiB run and 1 for an invalid size; its standard output through
# a pipe is the same. The streams it was given stay where they went: the console it attached to
# does not take them.
source "$(dirname "$0")/common.bash" "$@"

IN_TERMINAL=$(dirname "$0")/../support/in_terminal.py

# run_windows_in_terminal NAME ARGS...: run_windows, from a terminal.
run_windows_in_terminal() {
    local name=$1
    shift
    python3 "$IN_TERMINAL" wine "$EXE" "$@" >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err" </dev/null
    echo $? >"$SCRATCH/$name.status"
}

mapfile -t dirs < <(windows_dir_texts)
run_linux linux --console "$SCRATCH/linux/testfile.dat" 16M
run_windows_in_terminal windows --console "$LETTER:\\testfile.dat" 16M
compare_runs linux windows "${dirs[@]}"
[[ $(cat "$SCRATCH/windows.status") == 0 ]] || fail "exit status $(cat "$SCRATCH/windows.status"), expected 0"
grep -q '^\[OK\] GENUINE' "$SCRATCH/windows.out" || fail "no GENUINE verdict from the terminal"
[[ -z $(ls -A "$SCRATCH/win") ]] || fail "the run left files: $(ls -A "$SCRATCH/win")"

run_linux linux-invalid --console "$SCRATCH/linux/testfile.dat" 12Q
run_windows_in_terminal windows-invalid --console "$LETTER:\\testfile.dat" 12Q
compare_runs linux-invalid windows-invalid "${dirs[@]}"
[[ $(cat "$SCRATCH/windows-invalid.status") == 1 ]] ||
    fail "exit status $(cat "$SCRATCH/windows-invalid.status") for 12Q, expected 1"
python3 "$IN_TERMINAL" wine "$EXE" --console "$LETTER:\\testfile.dat" 16M 2>"$SCRATCH/windows-pipe.err" </dev/null |
    cat >"$SCRATCH/windows-pipe.out"
echo "${PIPESTATUS[0]}" >"$SCRATCH/windows-pipe.status"
compare_runs linux windows-pipe "${dirs[@]}"
[[ -z $(ls -A "$SCRATCH/win") ]] || fail "the run through a pipe left files: $(ls -A "$SCRATCH/win")"
echo "PASS: from a terminal, the Linux transcript in the redirected files and through a pipe, status 0, and 1 for 12Q"
