#!/usr/bin/env bash
# kelvaro-sort.exe --date=taken under Wine against the Linux kelvaro-sort --date=taken, on one
# tree of photos, videos and plain files made by the Linux build (kelvaro_make_media), in
# several time zones: every file in the same date folder with the same bytes, the same log.
#   tests/win/date-taken-parity.sh build/windows/kelvaro-sort.exe LINUX-BUILD
# Exits 77 (skipped) when the Linux build is missing.
set -uo pipefail
exe=$1
linux=$2
run=$(dirname "$0")/../../tools/wine-run.sh
maker=$linux/tests/support/kelvaro_make_media
sorter=$linux/src/cli/kelvaro-sort
if [ ! -x "$maker" ] || [ ! -x "$sorter" ]; then
    echo "skipped: the Linux build in $linux is missing (./build.sh test builds it first)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" tree "$work/in" || { echo "FAIL: kelvaro_make_media tree"; exit 1; }
win() { WINEDEBUG=-all timeout 60 winepath -w "$1" 2>/dev/null; }

# Every file below a folder with a digest of its bytes, and the folder's last-write times left
# out (a copy keeps its source's time on both sides; a date folder gets the time it was made).
listing() { (cd "$1" && find . -type f -exec sha256sum {} + | sort -k2); }

# The logs name the sources as each system writes paths: the input folder becomes IN, and
# Windows' backslashes slashes (no name in the tree holds either).
win_in=$(win "$work/in" | tr '\\' /)
normal() { tr '\\' / | sed -e "s|$win_in|IN|g" -e "s|$work/in|IN|g"; }

failures=0
# A zone with no daylight saving, two of the zones at the ends of the day, and New York, whose
# rules changed in 2007 (the tree holds files on both sides of the old changes).
for tz in UTC0 UTC-14 UTC+11 America/New_York; do
    rm -rf "$work/linux" "$work/windows"
    TZ=$tz "$sorter" --date=taken "$work/in" "$work/linux" 2>&1 | normal >"$work/linux.log"
    linux_status=${PIPESTATUS[0]}
    TZ=$tz "$run" "$exe" --date=taken "$(win "$work/in")" "$(win "$work")\\windows" 2>&1 | tr -d '\r' | normal >"$work/windows.log"
    windows_status=${PIPESTATUS[0]}
    if [ "$linux_status" != "$windows_status" ]; then
        echo "FAIL $tz: exit $windows_status under Wine, $linux_status on Linux"
        failures=$((failures + 1))
    fi
    if ! diff -u <(listing "$work/linux") <(listing "$work/windows") >"$work/diff"; then
        echo "FAIL $tz: the trees differ (- Linux, + Windows):"
        cat "$work/diff"
        failures=$((failures + 1))
    fi
    if ! diff -u "$work/linux.log" "$work/windows.log" >"$work/diff"; then
        echo "FAIL $tz: the logs differ (- Linux, + Windows):"
        cat "$work/diff"
        failures=$((failures + 1))
    fi
    [ "$failures" = 0 ] && echo "ok   $tz: $(listing "$work/linux" | wc -l) files, $(wc -l <"$work/linux.log") log lines"
done
# The tree must hold what it was made for: photos by their date taken, files without one by
# their name or their last write, and the closing counts of those.
grep -q "^Files dated by file name: " "$work/linux.log" ||
    { echo "FAIL: no count of files dated by file name"; failures=$((failures + 1)); }
grep -q "^Files dated by last write (no date taken): " "$work/linux.log" ||
    { echo "FAIL: no count of files dated by last write"; failures=$((failures + 1)); }
exit $((failures > 0))
