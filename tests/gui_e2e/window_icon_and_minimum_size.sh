#!/usr/bin/env bash
# The window carries its icon (a 64 x 64 emblem for the window manager) and cannot be made
# smaller than 640 x 480.
source "$(dirname "$0")/common.bash" "$@"

command -v xprop >/dev/null 2>&1 || fail "xprop is missing (package x11-utils)"
start_display
start_program
wait_for_window

icon=$(xprop -id "$WINDOW" -notype 32c _NET_WM_ICON)
[[ $icon =~ _NET_WM_ICON\ =\ 64,\ 64, ]] || fail "no 64 x 64 window icon: ${icon:0:80}"
# The emblem's stick is blue (0xff2f6fb3, straight alpha): many of its pixels are that colour.
(( $(grep -o '4281298867' <<<"$icon" | wc -l) > 200 )) || fail "the icon does not hold the emblem"
hints=$(xprop -id "$WINDOW" WM_NORMAL_HINTS)
[[ $hints == *"program specified minimum size: 640 by 480"* ]] || fail "no minimum size of 640 x 480: $hints"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: window icon set and minimum size 640 x 480"
