#!/usr/bin/env bash
# brindlecap.exe is a window program: its PE header names the Windows GUI subsystem (2), so that a
# double click opens no console, not the console subsystem (3).
#
# Usage: gui_subsystem.sh BRINDLECAP_EXE
set -uo pipefail
exe=${1:?brindlecap.exe}

# Prints COUNT (2 or 4) bytes of the file at OFFSET as a little-endian number.
number_at() {
    od -A n -t "u$2" -j "$1" -N "$2" --endian=little -- "$exe" | tr -d ' '
}

[[ $(head -c 2 -- "$exe") == MZ ]] || { echo "FAIL: $exe is not a Windows program"; exit 1; }
header=$(number_at 60 4)  # e_lfanew: where the PE header starts
[[ $(head -c $((header + 4)) -- "$exe" | tail -c 4 | od -A n -t x1 | tr -d ' ') == 50450000 ]] ||
    { echo "FAIL: no PE header at $header"; exit 1; }
# The optional header's Subsystem field: 4 bytes of signature, 20 of file header, then offset 68.
subsystem=$(number_at $((header + 24 + 68)) 2)
[[ $subsystem == 2 ]] || { echo "FAIL: subsystem $subsystem, expected 2 (Windows GUI)"; exit 1; }
echo "PASS: $exe is a Windows GUI program (subsystem 2)"
