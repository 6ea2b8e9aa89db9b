#!/usr/bin/env bash
# Times kelvaro-sort --date=taken against --date=modified on trees of photos and movies, and,
# given a second build, against that build's --date=taken; prints a Markdown table of medians.
#
#   bench/date-taken.sh BUILD_DIR [BASE_BUILD_DIR] [--runs N] [--warm]
#
# BUILD_DIR       a build with KELVARO_BENCH=ON (kelvaro-sort, kelvaro_bench_media)
# BASE_BUILD_DIR  another build's kelvaro-sort to compare with (the one before a change)
# --runs N        timed runs of each command per row (default 5), alternating A B A B ...
# --warm          keep the page cache between runs (the default drops it when this user may)
#
# Also counts, with strace, the bytes and messages the copying process sends its metadata reader
# per file.
set -euo pipefail
export LC_ALL=C TZ=UTC0

usage() {
    sed -n '4,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$1
shift
base=
runs=5
warm=0
while [ $# -gt 0 ]; do
    case $1 in
        --runs) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; runs=$2; shift ;;
        --warm) warm=1 ;;
        -*) usage ;;
        *) [ -z "$base" ] || usage; base=$1 ;;
    esac
    shift
done
sort_bin=$build/src/cli/kelvaro-sort
media_bin=$build/bench/kelvaro_bench_media
base_bin=${base:+$base/src/cli/kelvaro-sort}
for bin in "$sort_bin" "$media_bin" $base_bin; do
    [ -x "$bin" ] || { echo "date-taken.sh: $bin is missing" >&2; exit 2; }
done

work=$(mktemp -d "${KELVARO_BENCH_DIR:-${TMPDIR:-/tmp}}/kelvaro-taken-XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/out
cold=0
if [ "$warm" = 0 ] && sync 2>/dev/null && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    cold=1
fi

# The trees: 2,000 small JPEGs; photos and movies of camera sizes (JPEGs of 3 MiB, raw files
# of 10 MiB, movies of 20 MiB with their movie box at the end).
"$media_bin" "$work/small" jpeg 2000 2048 20
mkdir "$work/camera"
"$media_bin" "$work/camera/jpeg" jpeg 100 3145728 5
"$media_bin" "$work/camera/raw" raw 20 10485760 2
"$media_bin" "$work/camera/movie" movie 10 20971520 1

# timed BINARY DATE TREE: the seconds one run took; the output is removed first, outside the timing.
timed() {
    rm -rf "$out"
    sync
    [ "$cold" = 1 ] && echo 3 >/proc/sys/vm/drop_caches
    local start=$EPOCHREALTIME
    "$1" --quiet "--date=$2" "$3" "$out" >/dev/null
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# row TITLE TREE BIN_A DATE_A BIN_B DATE_B
row() {
    local a=() b=()
    echo "timing: $1 ..." >&2
    for ((i = 0; i < runs; i++)); do
        a+=("$(timed "$3" "$4" "$2")")
        b+=("$(timed "$5" "$6" "$2")")
    done
    local ma mb
    ma=$(median "${a[@]}")
    mb=$(median "${b[@]}")
    printf '| %s | %s / %s | %s | %s / %s |\n' "$1" "$ma" "$mb" "$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", a / b }')" \
        "${a[*]}" "${b[*]}"
}

echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$(dirname "$0")" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "- caches: $([ "$cold" = 1 ] && echo 'dropped before every run' || echo 'warm'); runs per command: $runs, alternating"
echo
echo "| comparison (A / B) | median A / B (s) | ratio | runs A / B (s) |"
echo "|---|---:|---:|---|"
row "2,000 JPEGs of 2 KiB: taken / modified" "$work/small" "$sort_bin" taken "$sort_bin" modified
row "camera files: taken / modified" "$work/camera" "$sort_bin" taken "$sort_bin" modified
if [ -n "$base_bin" ]; then
    row "2,000 JPEGs of 2 KiB: taken, this build / base build" "$work/small" "$sort_bin" taken "$base_bin" taken
    row "camera files: taken, this build / base build" "$work/camera" "$sort_bin" taken "$base_bin" taken
fi

# Bytes sent to the reader: what the copying process writes on the reader's socket.
if command -v strace >/dev/null; then
    echo
    echo "| tree | files | bytes sent to the reader per file | messages sent per file |"
    echo "|---|---:|---:|---:|"
    for tree in small camera/jpeg camera/raw camera/movie; do
        rm -rf "$out"
        files=$(find "$work/$tree" -type f | wc -l)
        strace -qq -f -e trace=sendto,sendmsg -o "$work/trace" "$sort_bin" --quiet --date=taken "$work/$tree" "$out" >/dev/null
        # A message is a request (one file or several) or the bytes of a file the reader asked for.
        awk -v n="$files" '/sendto\(|sendmsg\(/ && $NF ~ /^[0-9]+$/ { bytes += $NF; calls += 1 }
            END { printf "| %s | %d | %.0f | %.2f |\n", tree, n, bytes / n, calls / n }' tree="$tree" \
            "$work/trace"
    done
fi
