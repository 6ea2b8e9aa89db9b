#!/usr/bin/env bash
# Makes on the Linux side what the Windows tests read but cannot make under Wine: the HEIC and
# AVIF stills (heif-enc is a Linux program), with the Linux build's kelvaro_make_media.
#   tests/win/linux-media.sh LINUX-BUILD FOLDER
# Without that build, FOLDER/why.txt says so, and the tests that need a still skip with it.
set -euo pipefail
maker=$1/tests/support/kelvaro_make_media
folder=$2
rm -rf "$folder"
mkdir -p "$folder"
if [ -x "$maker" ]; then
    "$maker" stills "$folder"
else
    echo "HEIC and AVIF stills are made by heif-enc on Linux, and $maker is not built" \
         "(./build.sh test builds the Linux side first)" >"$folder/why.txt"
fi
