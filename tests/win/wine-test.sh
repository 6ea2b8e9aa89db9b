#!/usr/bin/env bash
# What CTest runs the Windows test programs through, to list their tests when it starts and to
# run each of them: the Wine prefix is made first where it is missing (the listing comes before
# any test), and the programs' CR LF line ends become LF, as CTest reads a test list.
#   tests/win/wine-test.sh PROGRAM.exe [ARGS...]     (with WINEPREFIX set)
set -euo pipefail
tools=$(dirname "$0")/../../tools
"$tools/wine-prefix.sh" "$WINEPREFIX"
"$tools/wine-run.sh" "$@" | tr -d '\r'
