#!/usr/bin/env bash
# The Debian package, checked as a user gets it: its file list and control fields, lintian,
# the desktop entry, the AppStream metadata and the manual page, then the program unpacked with
# dpkg-deb -x into a temporary root and run from there: --version, a short console run, and
# the window under Xvfb (through the /usr/bin link, so the module is found from the link).
#
# Usage: deb_package_test.sh PACKAGE_DIR ARTIFACTS_ROOT
set -uo pipefail

REPO=$(cd "$(dirname "$0")/../.." && pwd)
mapfile -t debs < <(find "${1:?package directory}" -maxdepth 1 -name 'brindlecap_*.deb')
[[ ${#debs[@]} -eq 1 ]] || { echo "FAIL: expected one brindlecap_*.deb in $1, found ${#debs[@]}" >&2; exit 1; }
DEB=$(realpath -- "${debs[0]}")

# The window helpers: Xvfb, the scratch directory and its cleanup, fail. PROGRAM is set below.
source "$REPO/tests/gui_e2e/common.bash" /bin/true "${2:?artifacts directory}"
HERE=$REPO/tests/gui_e2e
# start_display empties ARTIFACTS (the window's files); the other checks keep theirs here.
OUT=$(dirname "$(dirname "$ARTIFACTS")")/package
mkdir -p "$OUT"
ROOT=$SCRATCH/root
APP_ID=example.brindlecap.Brindlecap

# --- Contents -------------------------------------------------------------------------------
expected_files="\
-rw-r--r-- root/root ./usr/lib/brindlecap/brindlecap-window.so
-rw-r--r-- root/root ./usr/share/applications/$APP_ID.desktop
-rw-r--r-- root/root ./usr/share/doc/brindlecap/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/brindlecap/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/brindlecap.svg
-rw-r--r-- root/root ./usr/share/man/man1/brindlecap.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/$APP_ID.metainfo.xml
-rwxr-xr-x root/root ./usr/lib/brindlecap/brindlecap
lrwxrwxrwx root/root ./usr/bin/brindlecap -> ../lib/brindlecap/brindlecap"
# Mode, owner and name of every file (directories aside), links with their target.
actual_files=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | tr -s ' ' | sort)
[[ $actual_files == "$(sort <<<"$expected_files")" ]] ||
    fail "the package's files differ from the expected list:$(diff <(sort <<<"$expected_files") <(echo "$actual_files"))"
dpkg-deb -c "$DEB" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print } END { exit bad }' ||
    fail "a directory of the package does not have mode 755"

field() { dpkg-deb -f "$DEB" "$1"; }
[[ $(field Package) == brindlecap ]] || fail "package name $(field Package)"
depends=$(field Depends)
for dep in libc6 libstdc++6 libsdl2-2.0-0 libvulkan1 libgtk-3-0 libfreetype6 libfontconfig1 fonts-dejavu-core \
           'fonts-noto-color-emoji | fonts-symbola'; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
[[ $(field Recommends) == *xdg-utils* ]] || fail "Recommends lacks xdg-utils: $(field Recommends)"
echo "ok: file list and control fields ($DEB)"

# --- Lintian --------------------------------------------------------------------------------
lintian --fail-on error --no-tag-display-limit "$DEB" >"$OUT/lintian.txt" 2>&1 ||
    { cat "$OUT/lintian.txt" >&2; fail "lintian reports an error"; }
echo "ok: lintian, no error ($(grep -c '^[WIP]:' "$OUT/lintian.txt") warnings and notes, in $OUT/lintian.txt)"

# --- Unpacked tree ----------------------------------------------------------------------------
dpkg-deb -x "$DEB" "$ROOT" || fail "dpkg-deb -x failed"
desktop-file-validate "$ROOT/usr/share/applications/$APP_ID.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" >"$OUT/appstream.txt" 2>&1 ||
    { cat "$OUT/appstream.txt" >&2; fail "appstreamcli validate"; }
grep -q '^Exec=brindlecap$' "$ROOT/usr/share/applications/$APP_ID.desktop" || fail "the desktop entry does not start brindlecap"
grep -q '^Icon=brindlecap$' "$ROOT/usr/share/applications/$APP_ID.desktop" || fail "the desktop entry names another icon"
echo "ok: desktop-file-validate and appstreamcli validate --no-net"

PROGRAM=$ROOT/usr/bin/brindlecap
version=$("$PROGRAM" --version) || fail "--version of the unpacked program failed"
[[ $version == "Brindlecap $(field Version)" ]] || fail "--version printed '$version', the package is $(field Version)"

# Every option of --help is in the manual page, and so is every exit status.
help=$("$PROGRAM" --help) || fail "--help failed"
manual=$(MANWIDTH=200 man -l "$ROOT/usr/share/man/man1/brindlecap.1.gz" 2>"$OUT/man-warnings.txt") || fail "man -l failed"
[[ -s $OUT/man-warnings.txt ]] && fail "man -l warns: $(cat "$OUT/man-warnings.txt")"
mapfile -t options < <(grep -oE -- '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | tr -d ' ,' | sort -u)
(( ${#options[@]} >= 20 )) || fail "only ${#options[@]} options found in --help"
for option in "${options[@]}"; do
    grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$manual" || fail "the manual page lacks $option"
done
exit_section=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$manual")
for status in 0 1 2 130; do
    grep -qE "^ +$status +[A-Z]" <<<"$exit_section" || fail "the manual page lacks exit status $status"
done
echo "ok: man -l shows all ${#options[@]} options of --help and the exit statuses"

# --- Console run ------------------------------------------------------------------------------
mkdir -p "$SCRATCH/target"
"$PROGRAM" --console --ascii-only "$SCRATCH/target/t.dat" 2M >"$OUT/console.txt" 2>&1
status=$?
[[ $status == 0 ]] || { cat "$OUT/console.txt" >&2; fail "console run ended with status $status"; }
grep -q 'Test completed successfully' "$OUT/console.txt" || fail "no success line in the console run"
grep -q 'GENUINE' "$OUT/console.txt" || fail "no GENUINE verdict in the console run"
[[ -z $(ls -A "$SCRATCH/target") ]] || fail "the console run left files: $(ls -A "$SCRATCH/target")"
echo "ok: $version, console run of 2 MiB with a verdict of GENUINE"

# --- Window -----------------------------------------------------------------------------------
start_display
start_program
wait_for_window
grep -qF "$ROOT/usr/lib/brindlecap/brindlecap-window.so" "/proc/$APP_PID/maps" ||
    fail "the window module was not loaded from the unpacked tree"
shot=$(screenshot package-window)
close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing the window, expected 0"
! grep -q '^Error' "$ARTIFACTS/stderr.txt" || fail "an error was printed"
echo "PASS: the package installs a program that runs in the console and opens its window ($shot)"
