# The window's own item log (BRINDLECAP_ITEM_LOG): where each control was drawn last, shared by
# the window tests of both builds (sourced, not run). The sourcing file sets ITEMS (the log's
# path), WINDOW (the X window), fail, and CLIENT_X / CLIENT_Y where the client area does not
# start at the window's origin.
CLIENT_X=${CLIENT_X:-0}
CLIENT_Y=${CLIENT_Y:-0}

# Prints "MIN_X MIN_Y MAX_X MAX_Y" of the control NAME from the item log, in window pixels. NAME
# is matched as it is written (a Windows drive's entry, "device:R:\", holds a backslash).
item() {
    local line
    line=$(NAME="$1 " awk 'index($0, ENVIRON["NAME"]) == 1 { print; exit }' "$ITEMS" 2>/dev/null)
    [[ -n $line ]] || return 1
    echo "${line#"$1" }"  # names may hold spaces ("file:Save report")
}

# Waits up to SECONDS for the control NAME to be drawn; prints its rectangle.
wait_for_item() {
    local name=$1 seconds=$2 i
    for i in $(seq $((seconds * 10))); do
        item "$name" && return 0
        sleep 0.1
    done
    fail "no $name drawn within $seconds s"
}

# Clicks the middle of the control NAME.
click_item() {
    local rect
    rect=($(wait_for_item "$1" 10)) || exit 1
    xdotool mousemove --window "$WINDOW" $(((rect[0] + rect[2]) / 2 + CLIENT_X)) $(((rect[1] + rect[3]) / 2 + CLIENT_Y)) \
        click 1
}
