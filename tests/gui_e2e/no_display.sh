#!/usr/bin/env bash
# With no display at all both renderers fail: the fallback line, then the error line of kind
# other with the second failure's text, and status 1.
source "$(dirname "$0")/common.bash" "$@"

require_tools
rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
(cd "$SCRATCH" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$PROGRAM" >"$ARTIFACTS/stdout.txt" 2>"$ARTIFACTS/stderr.txt")
status=$?
[[ $status == 1 ]] || fail "exit status $status, expected 1"
# Only the display libraries' own complaints may come between (the Wayland client library
# prints one when it finds no runtime directory).
mapfile -t lines < <(grep -E '^(Vulkan renderer failed|Error)' "$ARTIFACTS/stderr.txt")
(( ${#lines[@]} == 2 )) || fail "expected the fallback line and the error line"
[[ ${lines[0]} =~ ^Vulkan\ renderer\ failed:\ .+,\ trying\ OpenGL\ fallback\.\.\.$ ]] || fail "unexpected first line: ${lines[0]}"
[[ ${lines[1]} =~ ^Error:\ other:\ \".+\"$ ]] || fail "unexpected error line: ${lines[1]}"
[[ $(tail -n 1 "$ARTIFACTS/stderr.txt") == "${lines[1]}" ]] || fail "the error line is not the last line"
[[ ! -s $ARTIFACTS/stdout.txt ]] || fail "unexpected standard output"
echo "PASS: both renderers failed without a display: fallback line, error line, status 1"
