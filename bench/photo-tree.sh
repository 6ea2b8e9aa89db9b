#!/usr/bin/env bash
# Spreads a folder of real photos over a tree for timing the date taken: FILES copies (default
# 2000), the photos taken in turn, in 20 folders, each with a last write on one of 500 days.
# The photos are not part of the project (exiv2's public test images are one such set).
#
#   bench/photo-tree.sh PHOTOS_DIR TREE [FILES] [NAME_FILTER]
#
# NAME_FILTER  an extended regular expression the photos' names must match (default: all)
set -euo pipefail
export LC_ALL=C TZ=UTC0
[ $# -ge 2 ] && [ $# -le 4 ] || { sed -n '5,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
photos=$1 tree=$2 files=${3:-2000} filter=${4:-.}
[ -e "$tree" ] && { echo "photo-tree.sh: $tree exists" >&2; exit 2; }
mapfile -t list < <(find "$photos" -maxdepth 1 -type f -iname '*.jp*g' -printf '%f\n' | grep -E -- "$filter" | sort)
[ ${#list[@]} -gt 0 ] || { echo "photo-tree.sh: no photos in $photos" >&2; exit 2; }
for ((i = 0; i < files; i++)); do
    name=${list[i % ${#list[@]}]}
    folder=$tree/f$((i % 20))
    mkdir -p "$folder"
    cp "$photos/$name" "$folder/$i-$name"
    touch -d "@$((1600000000 + (i * 7919 % 500) * 86400))" "$folder/$i-$name"
done
echo "$files files from ${#list[@]} photos in $tree"
