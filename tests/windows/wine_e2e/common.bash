# Shared by the console runs of the Windows build under Wine (sourced, not run): a scratch
# directory that Wine sees as a drive of its own, the .exe and the Linux build run on the same
# kind of target, and their transcripts brought to a comparable form.
#
# Usage in a test: source "$(dirname "$0")/common.bash" "$@"
#   (args: WINDOWS_EXE LINUX_PROGRAM WINEPREFIX DRIVE_LETTER)

set -uo pipefail

EXE=$(realpath -- "${1:?brindlecap.exe}")
LINUX=$(realpath -- "${2:?the Linux build of brindlecap}")
export WINEPREFIX=${3:?Wine prefix}
LETTER=${4:?drive letter}
# No debug chatter, no display, no prompts to install Mono or Gecko.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY

SCRATCH=$(mktemp -d /tmp/brindlecap-wine-e2e.XXXXXX)
DRIVE_LINK=$WINEPREFIX/dosdevices/${LETTER,,}:
# The Windows run's target: SCRATCH/win, seen by Wine as LETTER:\ ; the Linux run's: SCRATCH/linux.
mkdir -p "$SCRATCH/win" "$SCRATCH/linux"

cleanup() {
    rm -f -- "$DRIVE_LINK"
    rm -rf -- "$SCRATCH"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[[ -x $LINUX ]] || fail "the Linux build $LINUX is missing: make build first"
[[ -d $WINEPREFIX ]] || fail "no Wine prefix at $WINEPREFIX"
ln -sfn -- "$SCRATCH/win" "$DRIVE_LINK" || fail "cannot map $SCRATCH/win to $LETTER:"

# run_windows NAME ARGS...: runs the .exe under Wine; its standard output, standard error and
# exit status land in SCRATCH/NAME.{out,err,status}.
run_windows() {
    local name=$1
    shift
    wine "$EXE" "$@" >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err" </dev/null
    echo $? >"$SCRATCH/$name.status"
}

# run_linux NAME ARGS...: the same with the Linux build.
run_linux() {
    local name=$1
    shift
    "$LINUX" "$@" >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err" </dev/null
    echo $? >"$SCRATCH/$name.status"
}

# normalise DIRECTORY_TEXT...: reads a transcript on standard input and writes it with line
# ends, the target directory's names, separators and the figures that differ from run to run
# (free space, times, speeds) made equal. Each DIRECTORY_TEXT is a spelling of the target.
normalise() {
    local script=(-e 's/\r$//')
    local dir
    for dir in "$@"; do
        script+=(-e "s|$(printf '%s' "$dir" | sed 's/[][\\|.*^$]/\\&/g')|<DIR>|g")
    done
    script+=(
        # The "Error:" line escapes each backslash of the Windows path it quotes.
        -e 's|\\\\|\\|g' -e 's|\\|/|g' -e 's|<DIR>/$|<DIR>|'
        # What the filesystem holds and how fast the disk was: different on every run.
        -e 's/^\(\[i\] \(Total\|Used\|Available\|Remaining space\)\): [0-9.]* GB$/\1: <GB>/'
        -e 's/^\(\[i\] Safe available ([0-9]*%)\): [0-9.]* GB$/\1: <GB>/'
        -e 's/^\(\[i\] Created in\): .*/\1: <TIME>/'
        -e 's/^\(\[i\] \(Total time\|Average speed\)\): .*/\1: <TIME>/'
    )
    sed "${script[@]}"
}

# compare NAME_LINUX NAME_WINDOWS WINDOWS_DIR_TEXTS...: the two runs' exit statuses and
# normalised standard output and error must match.
compare_runs() {
    local linux=$1 windows=$2
    shift 2
    local stream
    for stream in out err; do
        normalise "$SCRATCH/linux" <"$SCRATCH/$linux.$stream" >"$SCRATCH/$linux.$stream.norm"
        normalise "$@" <"$SCRATCH/$windows.$stream" >"$SCRATCH/$windows.$stream.norm"
        if ! diff -u "$SCRATCH/$linux.$stream.norm" "$SCRATCH/$windows.$stream.norm" >"$SCRATCH/$stream.diff"; then
            cat "$SCRATCH/$stream.diff" >&2
            fail "standard $stream of the Windows run differs from the Linux run's (--- Linux, +++ Windows)"
        fi
    done
    local linux_status windows_status
    linux_status=$(cat "$SCRATCH/$linux.status")
    windows_status=$(cat "$SCRATCH/$windows.status")
    [[ $linux_status == "$windows_status" ]] || fail "exit status $windows_status under Wine, $linux_status on Linux"
}

# The Windows spellings of the scratch drive: as given, and canonical (extended-length prefix).
windows_dir_texts() {
    printf '%s\n' "\\\\?\\$LETTER:" "$LETTER:"
}
