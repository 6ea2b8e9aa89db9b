#!/usr/bin/env bash
# Prepares the Wine prefix the Windows tests run in, once: tools/wine-prefix.sh DIR [--fresh]
# With --fresh an old prefix is removed first, so every run starts from the same state.
set -euo pipefail
prefix=$(realpath -m "$1")  # Wine takes only an absolute prefix
if [ "${2:-}" = --fresh ]; then
    WINEPREFIX="$prefix" timeout 30 wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
fi
if [ -f "$prefix/system.reg" ] && [ -f "$prefix/.kelvaro-ready" ]; then
    exit 0
fi
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# No display is needed to make a prefix; the dialogs Wine would show (Mono, Gecko) are off.
env -u DISPLAY timeout --kill-after=10 300 wineboot -i >/dev/null 2>&1
timeout --kill-after=10 120 wineserver -w
touch "$prefix/.kelvaro-ready"
