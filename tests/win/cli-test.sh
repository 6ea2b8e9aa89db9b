#!/usr/bin/env bash
# kelvaro-sort.exe under Wine against the logs and exit codes the Linux program gives:
#   tests/win/cli-test.sh build/windows/kelvaro-sort.exe
# The trees are made on this side; the program sees them in Windows form (Z:\...).
set -uo pipefail
exe=$1
run=$(dirname "$0")/../../tools/wine-run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

win() { WINEDEBUG=-all timeout 60 winepath -w "$1" 2>/dev/null; }

# check NAME EXPECTED_EXIT EXPECTED_STDOUT_START EXPECTED_STDERR_START -- ARGS...
check() {
    local name=$1 want_exit=$2 want_out=$3 want_err=$4
    shift 5
    local out err code
    out=$("$run" "$exe" "$@" 2>"$work/stderr")
    code=$?
    err=$(cat "$work/stderr")
    if [ "$code" != "$want_exit" ] || [ "${out#"$want_out"}" = "$out" -a -n "$want_out" ] ||
       [ "${err#"$want_err"}" = "$err" -a -n "$want_err" ] || [ -z "$want_out" -a -n "$out" ]; then
        printf 'FAIL %s\n  exit %s (want %s)\n  stdout: %s\n  stderr: %s\n' "$name" "$code" "$want_exit" "$out" "$err"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check Version 0 "kelvaro-sort 1.0.0.1" "" -- --version
check Help 0 "Usage: kelvaro-sort" "" -- --help
# The usage offers --date=taken only where the build takes it.
help=$("$run" "$exe" --help 2>/dev/null)
# Through a file, not a pipe: grep -q leaves early, and pipefail would count that as a failure.
"$run" "$exe" --date=taken 'C:\no\such\folder' 'C:\' >/dev/null 2>"$work/taken"
if grep -q "is not available" "$work/taken"; then
    taken_refused=1
else
    taken_refused=0
fi
if [ "$taken_refused" = 1 ] && [[ "$help" == *"--date=taken"* ]]; then
    echo "FAIL HelpOffersOnlyWhatTheBuildTakes: --help lists --date=taken, which this build refuses"
    failures=$((failures + 1))
elif [ "$taken_refused" = 0 ] && [[ "$help" != *"--date=taken"* ]]; then
    echo "FAIL HelpOffersOnlyWhatTheBuildTakes: --help leaves out --date=taken, which this build takes"
    failures=$((failures + 1))
else
    echo "ok   HelpOffersOnlyWhatTheBuildTakes"
fi
check NoOperands 2 "" "kelvaro-sort: expected an INPUT and an OUTPUT folder
Usage:" --
check UnknownOption 2 "" "kelvaro-sort: unknown option --fast" -- --fast a b
check MissingInput 2 "Folder does not exist" "" -- 'C:\no\such\folder' 'C:\'

# Ten files of 1 May 2023 in one folder, copied over: the count of the eighth, every file copied.
mkdir -p "$work/ten/in"
for i in 0 1 2 3 4 5 6 7 8 9; do
    echo "photo $i" >"$work/ten/in/IMG_000$i.JPG"
    touch -d '2023-05-01 12:00 UTC' "$work/ten/in/IMG_000$i.JPG"
done
check TenFilesOfOneDay 0 "2023-05-01 (8)
Done!
Files copied: 10" "" -- --overwrite "$(win "$work/ten/in")" "$(win "$work/ten")\\out\\\\"
[ "$(ls "$work/ten/out/2023-05-01" | wc -l)" = 10 ] || { echo "FAIL TenFilesOfOneDay: not ten copies"; failures=$((failures + 1)); }

# Two folders with the same name: overwrite keeps the second, rename numbers it.
mkdir -p "$work/two/in/a" "$work/two/in/b"
echo first >"$work/two/in/a/x.jpg"
echo second >"$work/two/in/b/x.jpg"
touch -d '2023-05-01 12:00 UTC' "$work/two/in/a/x.jpg" "$work/two/in/b/x.jpg"
check OverwriteReplaces 0 "Done!
Files copied: 2" "" -- --overwrite "$(win "$work/two/in")" "$(win "$work/two")\\out"
[ "$(cat "$work/two/out/2023-05-01/x.jpg")" = second ] || { echo "FAIL OverwriteReplaces: contents"; failures=$((failures + 1)); }
check RenameNumbers 0 "Done!
Files copied: 2" "" -- "$(win "$work/two/in")" "$(win "$work/two")\\renamed"
[ -f "$work/two/renamed/2023-05-01/x_0001.jpg" ] || { echo "FAIL RenameNumbers: no x_0001.jpg"; failures=$((failures + 1)); }

# A dry run prints the plan (with --verbose a line per file, Windows separators) and writes nothing.
check DryRunVerbose 0 "a\\x.jpg	2023-05-01\\x.jpg	new	last write
b\\x.jpg	2023-05-01\\x_0001.jpg	numbered	last write
Preview: 2 files, 13 bytes in 1 date folders, 2023-05-01 to 2023-05-01
Would copy: 1 new, 1 under a numbered name, 0 over an existing file
Output folder: " "" -- -n --verbose "$(win "$work/two/in")" "$(win "$work/two")\\planned"
[ ! -e "$work/two/planned" ] || { echo "FAIL DryRunVerbose: wrote the output"; failures=$((failures + 1)); }

# A layout written with Windows separators, a photo's companions and --media-only: the plan
# lines name the left-out files with no target, and the run makes the planned folders.
mkdir -p "$work/layout/in/@eaDir"
for name in IMG_1.CR2 IMG_1.JPG IMG_1.CR2.xmp Thumbs.db notes.txt @eaDir/IMG_1.JPG; do
    echo "$name" >"$work/layout/in/$name"
    touch -d '2023-05-01 12:00 UTC' "$work/layout/in/$name"
done
check LayoutPlan 0 "IMG_1.CR2	2023\\05\\01\\IMG_1.CR2	new	last write
IMG_1.CR2.xmp	2023\\05\\01\\IMG_1.CR2.xmp	new	last write
IMG_1.JPG	2023\\05\\01\\IMG_1.JPG	new	last write
Thumbs.db		left-out	
notes.txt		left-out	
@eaDir\\IMG_1.JPG		left-out	
" "" -- '--layout=YYYY\MM\DD' --media-only -n --verbose "$(win "$work/layout/in")" "$(win "$work/layout")\\out"
check LayoutRun 0 "2023\\05\\01 (3)
Done!
Files copied: 3
Companion files kept with their photo: 2
Left out (not photos or videos): 3" "" -- --layout=YYYY/MM/DD --media-only "$(win "$work/layout/in")" "$(win "$work/layout")\\out"
[ "$(ls "$work/layout/out/2023/05/01" | tr '\n' ' ')" = "IMG_1.CR2 IMG_1.CR2.xmp IMG_1.JPG " ] ||
    { echo "FAIL LayoutRun: $(find "$work/layout/out" | tr '\n' ' ')"; failures=$((failures + 1)); }

# A failure names the path in Windows form and makes the exit status 1.
mkdir -p "$work/bad/in" "$work/bad/out"
echo a >"$work/bad/in/a.jpg"
touch -d '2023-05-01 12:00 UTC' "$work/bad/in/a.jpg"
echo "a file" >"$work/bad/out/2023-05-01"
check DateFolderIsAFile 1 "Cannot copy '$(win "$work/bad/in")\\a.jpg': the date folder '$(win "$work/bad/out")\\2023-05-01' is not a folder
Done!
Files copied: 0
Files failed: 1" "" -- "$(win "$work/bad/in")" "$(win "$work/bad/out")"

# Names Win32 cannot open, made on this side as a Linux-made tree would hold them: each fails
# alone with one line and is never created, not even under a numbered name by a second run;
# the names beside them that Windows allows are copied.
refused=(CON COM1 aux nul.txt lpt1.jpg 'conin$' 'CONOUT$.log' 'com¹.txt' 'trail.' 'trail ' 'NuL .tar.gz' LPT0)
allowed=(console.txt COM10 LPT a.CON nulx.txt 'com´.txt' trail.x .con)
mkdir -p "$work/names/in"
for name in "${refused[@]}" "${allowed[@]}"; do
    echo "$name" >"$work/names/in/$name"
    touch -d '2023-05-01 12:00 UTC' "$work/names/in/$name"
done
names_in=$(win "$work/names/in")
names_out=$(win "$work/names")\\out
for round in 1 2; do
    out=$("$run" "$exe" "$names_in" "$names_out" 2>&1)
    code=$?
    if ! grep -qx "Done!" <<<"$out"; then
        # Once, on CI's loaded machine, a run here printed none of its lines: say what it printed
        # and run it once more (a fault of the program would show again).
        echo "note ReservedNames round $round: no \"Done!\" (exit $code), printed:"
        printf '%s\n' "$out" | head -20
        out=$("$run" "$exe" "$names_in" "$names_out" 2>&1)
        code=$?
    fi
    for name in "${refused[@]}"; do
        line="Cannot copy '$names_in\\$name': Windows does not allow this name"
        if [ "$(grep -cxF -- "$line" <<<"$out")" != 1 ]; then
            echo "FAIL ReservedNames round $round: '$name'"
            failures=$((failures + 1))
        fi
    done
    for name in "${allowed[@]}"; do
        [ "$(cat "$work/names/out/2023-05-01/$name" 2>/dev/null)" = "$name" ] || {
            echo "FAIL ReservedNames round $round: '$name' not copied"
            failures=$((failures + 1))
        }
    done
    [ "$code" = 1 ] && grep -qx "Files failed: ${#refused[@]}" <<<"$out" || {
        echo "FAIL ReservedNames round $round: exit $code, printed:"
        printf '%s\n' "$out" | head -40
        failures=$((failures + 1))
    }
done
# The allowed names and their numbered copies from the second run, and nothing else.
[ "$(ls -A "$work/names/out/2023-05-01" | wc -l)" = $((2 * ${#allowed[@]})) ] && echo "ok   ReservedNames" || {
    echo "FAIL ReservedNames: $(ls -A "$work/names/out/2023-05-01" | tr '\n' '|')"
    failures=$((failures + 1))
}

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
