#!/usr/bin/env bash
# The installer under Wine: a silent per-user install puts both programs, the README, the
# uninstaller and the Start-menu entry in place; the silent uninstall takes them all away.
#   packaging/windows/setup-test.sh Kelvaro-1.0.0.1-setup.exe
set -uo pipefail
setup=$1
run=$(dirname "$0")/../../tools/wine-run.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
windir=$(WINEDEBUG=-all timeout 60 winepath -w "$dir/Kelvaro")
fail() { echo "FAIL $*"; exit 1; }

# The uninstaller runs on from its copy in %TEMP% after the program we started has returned, and
# takes the folder away before its registry keys: the next installer waits until that copy is gone.
temp=$(WINEDEBUG=-all timeout 60 winepath -u "$(WINEDEBUG=-all timeout 60 wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
uninstaller_ended() {
    for _ in $(seq 100); do compgen -G "$temp/~nsu*" >/dev/null || return 0; sleep 0.2; done
    fail "the uninstaller left its copy: $(ls -d "$temp"/~nsu*)"
}

"$run" "$setup" /S "/D=$windir" || fail "install exited $?"
for f in Kelvaro.exe kelvaro-sort.exe README.txt Uninstall.exe; do
    [ -f "$dir/Kelvaro/$f" ] || fail "not installed: $f"
done
appdata=$(WINEDEBUG=-all timeout 60 wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
link=$(WINEDEBUG=-all timeout 60 winepath -u "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Kelvaro.lnk" 2>/dev/null)
[ -f "$link" ] || fail "no Start-menu entry at $link"
"$run" "$dir/Kelvaro/kelvaro-sort.exe" --version | grep -q '^kelvaro-sort 1.0.0.1$' || fail "installed program"

# The README says what the README.md says, in Windows line ends.
readme="$dir/Kelvaro/README.txt"
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CRLF"
for want in "Skip Identical" --skip-identical --progress --quiet --date=taken "Kelvaro.exe" "kelvaro-sort.exe"; do
    grep -q -- "$want" "$readme" || fail "README.txt does not mention $want"
done
! grep -q "takes the name of" "$readme" || fail "README.txt says a name is taken over"

# The uninstaller copies itself elsewhere and returns at once: wait for it to finish.
"$run" "$dir/Kelvaro/Uninstall.exe" /S || fail "uninstall exited $?"
for _ in $(seq 50); do [ -e "$dir/Kelvaro" ] || break; sleep 0.2; done
[ ! -e "$dir/Kelvaro/Kelvaro.exe" ] || fail "Kelvaro.exe left after uninstall"
[ ! -f "$link" ] || fail "Start-menu entry left after uninstall"
uninstaller_ended

# At the default place, in a profile without %LOCALAPPDATA%\Programs: the uninstaller leaves
# nothing the installer made, and no copy of itself in %TEMP%.
localappdata=$(WINEDEBUG=-all timeout 60 wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
programs=$(WINEDEBUG=-all timeout 60 winepath -u "$localappdata\\Programs" 2>/dev/null)
if [ -e "$programs" ]; then
    echo "skip default place: $programs exists already"
else
    "$run" "$setup" /S || fail "install at the default place exited $? ($(ls -A "$programs" "$temp" 2>&1; df -h "$temp") )"
    [ -f "$programs/Kelvaro/Kelvaro.exe" ] || fail "not installed at $programs/Kelvaro"
    "$run" "$programs/Kelvaro/Uninstall.exe" /S || fail "uninstall exited $?"
    for _ in $(seq 50); do [ -e "$programs" ] || break; sleep 0.2; done
    [ ! -e "$programs" ] || fail "left behind: $(find "$programs" | head -3)"
fi
uninstaller_ended
echo "ok   install and uninstall"
