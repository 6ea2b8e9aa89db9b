#!/usr/bin/env bash
# Times whole commands side by side on generated trees and prints a Markdown table of medians,
# ratios and whether each ratio meets its goal.
#
#   bench/compare.sh BUILD_DIR [--tiny] [--runs N] [--warm] [--only local|latency] [--delay-ms N]
#
# BUILD_DIR   a build with KELVARO_BENCH=ON (kelvaro-sort, kelvaro_bench_tree and, once the
#             dialog is built, kelvaro_bench_dialog; layerfs where libfuse3 is installed)
# --tiny      trees of a few dozen files, one run each: checks that everything runs, measures nothing
# --runs N    timed runs of each command per row (default 5), alternating A B A B ...
# --warm      keep the page cache between runs (the default drops it when this user may)
# --only      only the rows on the local disk, or only those through layerfs
# --delay-ms  layerfs's delay per request (default 2, a share on a LAN)
#
# Trees and outputs live in one scratch folder in $KELVARO_BENCH_DIR, else $TMPDIR, else /tmp,
# so input and output share a file system; it is removed at the end. Each tree is generated
# from a fixed seed just before its rows and removed after them, so the peak disk use is one
# tree and one copy of it. A row whose tree and copy do not fit is skipped with a message.
#
# Exit status: 0 when every command ran and copied every file (a ratio over its goal is a
# MISS in the table, not a failure), 1 when one failed, 2 on a usage error.
set -euo pipefail
export LC_ALL=C

usage() {
    sed -n '4,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[ $# -ge 1 ] || usage
build=$1
shift
tiny=0
runs=5
warm=0
only=all
delay_ms=2
while [ $# -gt 0 ]; do
    case $1 in
        --tiny) tiny=1 ;;
        --warm) warm=1 ;;
        --only)
            [ $# -ge 2 ] && [[ $2 =~ ^(local|latency)$ ]] || usage
            only=$2
            shift
            ;;
        --delay-ms)
            [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
            delay_ms=$2
            shift
            ;;
        --runs)
            [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
            runs=$2
            shift
            ;;
        *) usage ;;
    esac
    shift
done
if [ "$tiny" = 1 ]; then
    runs=1
fi

sort_bin=$build/src/cli/kelvaro-sort
tree_bin=$build/bench/kelvaro_bench_tree
dialog_bin=$build/bench/kelvaro_bench_dialog
for bin in "$sort_bin" "$tree_bin"; do
    if [ ! -x "$bin" ]; then
        echo "compare.sh: $bin is missing: build with -DKELVARO_BENCH=ON first" >&2
        exit 2
    fi
done

parent=${KELVARO_BENCH_DIR:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$parent/kelvaro-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/out
out_real=$out
errors=$work/errors

# Cold caches for every run when this user may drop them (root); otherwise both sides of a
# row run with the caches as the previous run left them, which is warm for both alike.
cold=0
if [ "$tiny" = 0 ] && [ "$warm" = 0 ] && sync 2>/dev/null && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    cold=1
fi

# --- the machine ------------------------------------------------------------------------

echo "# Kelvaro: whole-command comparison"
echo
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$(dirname "$0")" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "- cores: $(nproc); memory: $(free -h | awk '/^Mem:/ { print $2 }'); kernel: $(uname -r)"
echo "- file system of the trees: $(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }') ($(df -h --output=avail "$work" | tail -1 | tr -d ' ') free)"
echo "- runs per command: $runs, alternating; caches: $([ "$cold" = 1 ] && echo 'dropped before every run (sync; drop_caches)' || echo 'warm for both sides alike (not dropped)')"
echo "- peer: $(cp --version | head -1)"
if [ "$tiny" = 1 ]; then
    echo "- tiny trees, one run each: this checks that everything runs; the ratios below mean nothing"
fi
echo

# --- running and timing -----------------------------------------------------------------

# run KIND INPUT: runs one command of that kind from INPUT into $out.
run() {
    case $1 in
        sort) "$sort_bin" --rename "$2" "$out" ;;
        layout) "$sort_bin" --rename --layout=YYYY/MM/DD "$2" "$out" ;;
        media) "$sort_bin" --rename --media-only "$2" "$out" ;;
        again) "$sort_bin" --skip-identical "$2" "$out" ;;
        # What a run would do, found as the run finds it, with nothing written.
        preview) "$sort_bin" --dry-run "$2" "$out" ;;
        # cp returns with its copies still in the page cache: sync puts them on the disk, as
        # kelvaro-sort does before it says "Done!" (syncfs of the output).
        cp) cp -a "$2" "$out" && sync ;;
        # The floor concurrency could reach: the top folders copied by 8 cp -a at once.
        cp8) mkdir "$out" && find "$2" -mindepth 1 -maxdepth 1 -print0 | xargs -0 -P8 -I{} cp -a {} "$out/" && sync ;;
        rsync) rsync -a "$2/" "$out/" && sync ;;
        dialog) QT_QPA_PLATFORM=offscreen "$dialog_bin" "$2" "$out" ;;
    esac
}

# timed KIND INPUT FILES: prints the seconds one run took, after checking that it copied FILES
# files; the output of the previous run is removed first, outside the timing.
# $out_real is where the output really lies (the backing folder when $out is seen through
# layerfs): it is removed and counted there, so neither pays the layer's delay.
timed() {
    rm -rf "$out_real"
    if [ "$out_real" != "$out" ]; then
        sleep 1.1  # the kernel's name and attribute caches of the layer (1 s) forget it
    fi
    if [ "$1" = again ]; then
        # A second run: the output as a first run left it, restored outside the timing.
        cp -a "$work/again-base" "$out"
    fi
    if [ "$cold" = 1 ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
    local start=$EPOCHREALTIME
    if ! run "$1" "$2" >/dev/null 2>"$errors"; then
        echo "compare.sh: $1 failed on $2:" >&2
        cat "$errors" >&2
        exit 1
    fi
    local end=$EPOCHREALTIME
    local copied want=$3
    copied=$(find "$out_real" -type f 2>/dev/null | wc -l)
    [ "$1" = preview ] && want=0  # it writes nothing
    [ "$1" = media ] && want=$(($3 / 2))  # the card's photos, not its notes
    if [ "$copied" != "$want" ]; then
        echo "compare.sh: $1 copied $copied files of $3 from $2" >&2
        exit 1
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

table=()
# row TITLE GOAL FILES KIND_A INPUT_A KIND_B INPUT_B: times A and B alternately and adds a table row.
row() {
    local title=$1 goal=$2 files=$3 kind_a=$4 in_a=$5 kind_b=$6 in_b=$7
    local times_a=() times_b=()
    echo "timing: $title ..." >&2
    local t
    for ((i = 0; i < runs; i++)); do
        t=$(timed "$kind_a" "$in_a" "$files") || exit 1
        times_a+=("$t")
        t=$(timed "$kind_b" "$in_b" "$files") || exit 1
        times_b+=("$t")
    done
    rm -rf "$out_real"
    local med_a med_b
    med_a=$(median "${times_a[@]}")
    med_b=$(median "${times_b[@]}")
    table+=("$(awk -v t="$title" -v a="$med_a" -v b="$med_b" -v g="$goal" -v ra="${times_a[*]}" -v rb="${times_b[*]}" 'BEGIN {
        r = (b > 0) ? a / b : 0
        printf "| %s | %.3f | %.3f | %.2f | <= %s | %s |\n", t, a, b, r, g, (r <= g) ? "PASS" : "MISS"
        printf "|   runs (s) | %s | %s | | | |", ra, rb
    }')")
}

skip_row() {  # TITLE GOAL WHY
    table+=("| $1 | - | - | - | <= $2 | $3 |")
}

# fits BYTES: whether a tree of that size and one copy of it fit, with 1 GiB to spare.
fits() {
    local avail
    avail=$(df -B1 --output=avail "$work" | tail -1)
    [ $(($1 * 2 + (1 << 30))) -le "$avail" ]
}

# tree NAME FILES SIZE FOLDERS DAYS unique|same: generates $work/NAME.
tree() {
    echo "generating: $1 ($2 files of $3 bytes) ..." >&2
    "$tree_bin" "$work/$1" "${@:2}" 7
}

# row_many TITLE GOAL FILES INPUT KIND...: times every kind in turn, round after round, and
# adds a row for the first kind against each other one (the goal applies to the first pair).
row_many() {
    local title=$1 goal=$2 files=$3 input=$4
    shift 4
    local kinds=("$@") k t
    declare -A times=()
    echo "timing: $title ..." >&2
    for ((i = 0; i < runs; i++)); do
        for k in "${kinds[@]}"; do
            t=$(timed "$k" "$input" "$files") || exit 1
            times[$k]+="$t "
        done
    done
    rm -rf "$out_real"
    local first=${kinds[0]} med_a med_b g
    med_a=$(median ${times[$first]})
    for k in "${kinds[@]:1}"; do
        med_b=$(median ${times[$k]})
        g=$([ "$k" = "${kinds[1]}" ] && echo "$goal" || echo -)
        table+=("$(awk -v t="$title: $(label "$first") / $(label "$k")" -v a="$med_a" -v b="$med_b" -v g="$g" \
            -v ra="${times[$first]}" -v rb="${times[$k]}" 'BEGIN {
            r = (b > 0) ? a / b : 0
            printf "| %s | %.3f | %.3f | %.2f | %s | %s |\n", t, a, b, r, (g == "-") ? "-" : "<= " g,
                (g == "-") ? "-" : ((r <= g) ? "PASS" : "MISS")
            printf "|   runs (s) | %s | %s | | | |", ra, rb
        }')")
    done
}

label() {
    case $1 in
        sort) echo "kelvaro-sort --rename" ;;
        cp) echo "cp -a" ;;
        cp8) echo "8 x cp -a" ;;
        rsync) echo "rsync -a" ;;
    esac
}

# --- the rows -----------------------------------------------------------------------------

if [ "$only" != latency ]; then

if [ "$tiny" = 1 ]; then
    small=(40 2048 8 10) large=(4 1048576) days=(40 20) names=30
else
    small=(20000 2048 200 500) large=(200 20971520) days=(20000 2000) names=4000
fi

# Blocks of 4 KiB and an inode each: a file of 2 KiB takes 4 KiB. The tree stays for the
# dialog's row at the end.
small_title="kelvaro-sort / cp -a: ${small[0]} files of 2 KiB in ${small[2]} folders over ${small[3]} days"
if fits $((small[0] * 8192)); then
    tree small "${small[@]}" unique
    row "$small_title" 1.25 "${small[0]}" sort "$work/small" cp "$work/small"
else
    skip_row "$small_title" 1.25 "skipped: not enough free space"
fi

large_bytes=$((large[0] * large[1]))
if fits "$large_bytes"; then
    tree large "${large[0]}" "${large[1]}" 0 20 unique
    row "kelvaro-sort / cp -a: ${large[0]} files of $((large[1] >> 20)) MiB" 1.05 "${large[0]}" sort "$work/large" cp "$work/large"
    rm -rf "$work/large"
else
    skip_row "kelvaro-sort / cp -a: ${large[0]} files of $((large[1] >> 20)) MiB" 1.05 \
        "skipped: needs $((large_bytes * 2 >> 30)) GiB and 1 GiB to spare, $(df -h --output=avail "$work" | tail -1 | tr -d ' ') free"
fi

if fits $((days[0] * 8192 * 2)); then
    tree days-many "${days[0]}" 2048 0 "${days[1]}" unique
    tree days-one "${days[0]}" 2048 0 1 unique
    row "${days[1]} days / 1 day: ${days[0]} files of 2 KiB in one folder (kelvaro-sort)" 1.3 "${days[0]}" \
        sort "$work/days-many" sort "$work/days-one"
    rm -rf "$work/days-many" "$work/days-one"
else
    skip_row "${days[1]} days / 1 day (kelvaro-sort)" 1.3 "skipped: not enough free space"
fi

if fits $((names * 8192 * 4)); then
    tree names-same "$names" 2048 "$names" 1 same
    tree names-unique "$names" 2048 "$names" 1 unique
    row "same name / unique names: $names files of 2 KiB, one per folder, one day (kelvaro-sort)" 1.5 "$names" \
        sort "$work/names-same" sort "$work/names-unique"
    rm -rf "$work/names-same" "$work/names-unique"
else
    skip_row "same name / unique names (kelvaro-sort)" 1.5 "skipped: not enough free space"
fi

again_title="second run with --skip-identical / first run with --rename: the tree of the first row"
if [ -d "$work/small" ] && fits $((small[0] * 8192 * 2)); then
    "$sort_bin" --skip-identical "$work/small" "$work/again-base" >/dev/null
    row "$again_title" 1.3 "${small[0]}" again "$work/small" sort "$work/small"
    rm -rf "$work/again-base"
else
    skip_row "$again_title" 1.3 "skipped: not enough free space"
fi

layout_title="--layout=YYYY/MM/DD / the default layout: the tree of the first row (kelvaro-sort)"
if [ -d "$work/small" ]; then
    row "$layout_title" 1.05 "${small[0]}" layout "$work/small" sort "$work/small"
else
    skip_row "$layout_title" 1.05 "skipped: not enough free space"
fi

# A photo's RAW, JPEG and sidecar copied as one group, against the same files where no two
# share a name.
if fits $((small[0] * 8192 * 2)); then
    tree groups "${small[0]}" 2048 "${small[2]}" "${small[3]}" groups
    tree mixed "${small[0]}" 2048 "${small[2]}" "${small[3]}" mixed
    row "RAW+JPEG+XMP groups / the same files in no group: ${small[0]} files of 2 KiB (kelvaro-sort)" 1.05 \
        "${small[0]}" sort "$work/groups" sort "$work/mixed"
    rm -rf "$work/groups" "$work/mixed"
else
    skip_row "RAW+JPEG+XMP groups / the same files in no group (kelvaro-sort)" 1.05 "skipped: not enough free space"
fi

# A card where every other file is no photo: --media-only leaves those out.
if fits $((small[0] * 8192)); then
    tree card "${small[0]}" 2048 "${small[2]}" "${small[3]}" card
    row "--media-only / a full run: ${small[0]} files of 2 KiB, half of them no photo (kelvaro-sort)" 0.99 \
        "${small[0]}" media "$work/card" sort "$work/card"
    rm -rf "$work/card"
else
    skip_row "--media-only / a full run (kelvaro-sort)" 0.99 "skipped: not enough free space"
fi

preview_title="kelvaro-sort --dry-run / a run with --rename: the tree of the first row, fresh output"
if [ -d "$work/small" ]; then
    row "$preview_title" 0.35 "${small[0]}" preview "$work/small" sort "$work/small"
else
    skip_row "$preview_title" 0.35 "skipped: not enough free space"
fi

dialog_title="dialog / kelvaro-sort: the tree of the first row"
if [ ! -d "$work/small" ]; then
    skip_row "$dialog_title" 1.1 "skipped: not enough free space"
elif [ ! -x "$dialog_bin" ]; then
    skip_row "$dialog_title" 1.1 "pending: no kelvaro_bench_dialog in this build (the dialog has not landed)"
else
    row "$dialog_title" 1.1 "${small[0]}" dialog "$work/small" sort "$work/small"
fi
rm -rf "$work/small"
fi

# --- through a layer that adds latency ----------------------------------------------------

# Every request that reaches the files waits $delay_ms, as on a share: input on the layer and
# the output local, the other way round, and both on it. Each kind runs in turn, round after
# round, against the same tree.
latency_bin=$build/tools/layerfs/layerfs
if [ "$tiny" = 1 ]; then
    lat=(40 65536 8)
else
    lat=(2000 65536 8)
fi
lat_title="${lat[0]} files of 64 KiB in ${lat[2]} folders, ${delay_ms} ms a request"
lat_why=""
if [ "$only" = local ]; then
    lat_why=""
elif [ ! -x "$latency_bin" ]; then
    lat_why="skipped: no layerfs in this build (libfuse3-dev missing)"
elif [ ! -e /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    lat_why="skipped: no /dev/fuse or fusermount3 on this machine"
elif ! command -v rsync >/dev/null; then
    lat_why="skipped: rsync is not installed"
elif ! fits $((lat[0] * lat[1] * 4)); then
    lat_why="skipped: not enough free space"
fi
if [ "$only" != local ] && [ -n "$lat_why" ]; then
    skip_row "latency: $lat_title" 0.5 "$lat_why"
elif [ "$only" != local ]; then
    back=$work/lat-back
    mnt=$work/lat-mnt
    mkdir -p "$back" "$mnt"
    tree lat-local "${lat[0]}" "${lat[1]}" "${lat[2]}" 20 unique
    cp -a "$work/lat-local" "$back/tree"
    if ! "$latency_bin" "$back" "$mnt" --delay-ms "$delay_ms"; then
        skip_row "latency: $lat_title" 0.5 "skipped: layerfs could not mount (no FUSE in this container?)"
    else
        trap 'fusermount3 -u "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
        kinds=(sort cp cp8 rsync)
        out=$work/out out_real=$work/out
        row_many "latency, input on the layer: $lat_title" 0.5 "${lat[0]}" "$mnt/tree" "${kinds[@]}"
        out=$mnt/out out_real=$back/out
        row_many "latency, output on the layer: $lat_title" 0.5 "${lat[0]}" "$work/lat-local" "${kinds[@]}"
        row_many "latency, both on the layer: $lat_title" 0.5 "${lat[0]}" "$mnt/tree" "${kinds[@]}"
        out=$work/out out_real=$work/out
        fusermount3 -u "$mnt"
    fi
    rm -rf "$work/lat-local" "$back"
fi

# --- the table ----------------------------------------------------------------------------

echo "| comparison (A / B) | A median (s) | B median (s) | ratio | goal | result |"
echo "|---|---:|---:|---:|---|---|"
printf '%s\n' "${table[@]}"
