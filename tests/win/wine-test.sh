#!/usr/bin/env bash
# What CTest runs the Windows test programs through, to list their tests when it starts and to
# run each of them: the Wine prefix is made first where it is missing (the listing comes before
# any test), and the programs' CR LF line ends become LF, as CTest reads a test list.
#   tests/win/wine-test.sh PROGRAM.exe [ARGS...]     (with WINEPREFIX set)
#
# The program writes to a file, not to a pipe: the Wine processes a test may start for the
# session (services.exe, explorer.exe, ...) inherit its output and outlive it, and a pipe held
# by them would keep its reader, and the test, waiting until the session ends.
set -euo pipefail
tools=$(dirname "$0")/../../tools
"$tools/wine-prefix.sh" "$WINEPREFIX"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"$tools/wine-run.sh" "$@" </dev/null >"$output" 2>&1 || status=$?
tr -d '\r' <"$output"
exit "$status"
