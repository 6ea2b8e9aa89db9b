#!/usr/bin/env bash
# Runs one Windows program under Wine for the tests: in the prefix the build prepared
# (tools/wine-prefix.sh), without Wine's debug chatter, and never longer than the time limit.
#   tools/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX (tools/wine-prefix.sh prepares one)}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec timeout --kill-after=10 "${KELVARO_WINE_TIMEOUT:-240}" wine "$@"
