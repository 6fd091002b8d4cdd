# Pictures of the window under test, shared by the window tests of both builds (sourced, not
# run). The sourcing file sets CONVERT (ImageMagick's convert), ARTIFACTS (where pictures go),
# WINDOW (the X window) and fail (how a test fails).

# Saves the window as ARTIFACTS/NAME.png and prints the file's path.
screenshot() {
    local file="$ARTIFACTS/$1.png"
    xwd -id "$WINDOW" -silent | "$CONVERT" xwd:- "$file" || fail "cannot take a screenshot"
    echo "$file"
}

# Prints how many pixels of IMAGE (within GEOMETRY such as 100x20+8+130, if given) are within
# FUZZ (default 0%) of COLOUR.
count_colour() {
    local image=$1 colour=$2 geometry=${3:-} fuzz=${4:-0%}
    local crop=()
    [[ -n $geometry ]] && crop=(-crop "$geometry" +repage)
    "$CONVERT" "$image" "${crop[@]}" -alpha off -fuzz "$fuzz" -fill black +opaque "$colour" \
        -fill white -opaque "$colour" -format '%[fx:round(mean*w*h)]' info:
}

# Prints how many pixels of two pictures differ.
pixels_differing() {
    /usr/bin/compare -metric AE "$1" "$2" null: 2>&1
}

# Waits up to SECONDS until two screenshots taken 0.2 s apart are the same: the window has drawn
# what the last input or event changed. Prints the last screenshot's path (ARTIFACTS/NAME.png).
wait_for_still_window() {
    local seconds=$1 name=$2 i last now
    last=$(screenshot "$name-settling")
    for i in $(seq $((seconds * 5))); do
        sleep 0.2
        now=$(screenshot "$name")
        [[ $(pixels_differing "$last" "$now") == 0 ]] && { echo "$now"; return 0; }
        cp "$now" "$last"
    done
    fail "the window kept changing for $seconds s ($now)"
}
