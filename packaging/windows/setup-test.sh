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

"$run" "$setup" /S "/D=$windir" || fail "install exited $?"
for f in Kelvaro.exe kelvaro-sort.exe README.txt Uninstall.exe; do
    [ -f "$dir/Kelvaro/$f" ] || fail "not installed: $f"
done
appdata=$(WINEDEBUG=-all timeout 60 wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
link=$(WINEDEBUG=-all timeout 60 winepath -u "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Kelvaro.lnk" 2>/dev/null)
[ -f "$link" ] || fail "no Start-menu entry at $link"
"$run" "$dir/Kelvaro/kelvaro-sort.exe" --version | grep -q '^kelvaro-sort 1.0.0.1$' || fail "installed program"

# The uninstaller copies itself elsewhere and returns at once: wait for it to finish.
"$run" "$dir/Kelvaro/Uninstall.exe" /S || fail "uninstall exited $?"
for _ in $(seq 50); do [ -e "$dir/Kelvaro" ] || break; sleep 0.2; done
[ ! -e "$dir/Kelvaro/Kelvaro.exe" ] || fail "Kelvaro.exe left after uninstall"
[ ! -f "$link" ] || fail "Start-menu entry left after uninstall"
echo "ok   install and uninstall"
