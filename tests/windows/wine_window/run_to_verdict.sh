#!/usr/bin/env bash
# A whole run from the window under Wine. A new window has no destination: START is disabled,
# with its hint beside it, and a click on it writes nothing. The folder button opens the system's
# folder dialog titled "Choose the folder on the device to test"; once a folder is chosen (a
# 24 MiB tmpfs that Wine sees as a drive) the hint is gone, and START with the size MAX tests the
# whole of it, which ends with the GENUINE verdict banner and removes its files. File > Save
# report… then opens "Save the test report" in the user's Documents folder, where the suggested
# name is saved.
source "$(dirname "$0")/common.bash" "$@"

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: mounting the tmpfs drive needs root"
    exit 0
fi
mount -t tmpfs -o size=24m tmpfs "$DRIVE" || fail "cannot mount a tmpfs"
# Wine links the user's Documents folder to the home folder: for this test it leads to a scratch
# folder instead, so that the saved report never lands in the real home.
DOCUMENTS=$WINEPREFIX/drive_c/users/$(id -un)/Documents
DOCUMENTS_WAS=""
if [[ -L $DOCUMENTS ]]; then
    DOCUMENTS_WAS=$(readlink -- "$DOCUMENTS")
    mkdir -p "$SCRATCH/documents"
    ln -sfn -- "$SCRATCH/documents" "$DOCUMENTS" || fail "cannot point $DOCUMENTS at a scratch folder"
fi
restore_documents() {
    [[ -n $DOCUMENTS_WAS ]] && ln -sfn -- "$DOCUMENTS_WAS" "$DOCUMENTS"
    rm -f -- "$SCRATCH"/documents/brindlecap-report-*.json
}
trap 'cleanup_app; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; restore_documents; umount "$DRIVE" 2>/dev/null || umount -l "$DRIVE"; cleanup' EXIT

GENUINE_GREEN='rgb(46,125,50)'

start_display
start_program
wait_for_window
item start_hint >/dev/null || fail "no hint beside START in a new window ($(screenshot idle))"
click_item run
wait_for_still_window 20 start-clicked >/dev/null
[[ -z $(test_files) ]] || fail "files written without a destination"
item operation_bar >/dev/null && fail "a run started without a destination ($(screenshot start-clicked))"

click_item folder
choose_folder "$LETTER:\\"
[[ $DIALOG_TITLE == "Choose the folder on the device to test" ]] || fail "the folder dialog is titled \"$DIALOG_TITLE\""
for i in $(seq 50); do
    item start_hint >/dev/null || break
    sleep 0.1
done
item start_hint >/dev/null && fail "the hint stayed after a folder was chosen ($(screenshot chosen))"
screenshot settings >/dev/null
click_item run

wait_for_test_files
banner=($(wait_for_item verdict_banner 120)) || exit 1
geometry=$((banner[2] - banner[0]))x$((banner[3] - banner[1]))+$((banner[0] + CLIENT_X))+$((banner[1] + CLIENT_Y))
# Judged once the window has drawn all of the run's end and stands still.
shot=$(wait_for_still_window 20 verdict)
green=$(count_colour "$shot" "$GENUINE_GREEN" "$geometry" 3%)
(( green > (banner[2] - banner[0]) * (banner[3] - banner[1]) / 2 )) ||
    fail "the verdict banner is not GENUINE's green ($green pixels of it, $shot)"
[[ -z $(test_files) ]] || fail "test files left after the run: $(test_files)"

# File > Save report… suggests the user's Documents folder (the shell's known folder), not the
# drive tested, and a name with the drive and the date.
rm -f -- "$DOCUMENTS"/brindlecap-report-*.json
save_suggested_report
[[ $DIALOG_TITLE == "Save the test report" ]] || fail "the save dialog is titled \"$DIALOG_TITLE\""
report=""
for i in $(seq 100); do
    report=$(find "$DOCUMENTS/" -maxdepth 1 -name 'brindlecap-report-*.json')
    [[ -n $report ]] && break
    sleep 0.1
done
[[ -n $report ]] || fail "no report saved in Documents ($(screenshot no-report); $(ls -A "$DRIVE"))"
[[ $(basename "$report") == brindlecap-report-*-20[0-9][0-9]-[0-9][0-9]-[0-9][0-9].json ]] ||
    fail "the suggested name is $(basename "$report")"
grep -q '"file_path"' "$report" || fail "the saved report is not the run's document"

close_window
wait_for_exit 30
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing, expected 0"
echo "PASS: START disabled until $LETTER:\\ was chosen in the titled dialog; the MAX run ended GENUINE and removed its files ($shot); its report was saved in Documents as $(basename "$report")"
