#!/bin/bash
# Peak memory and wall time of orvalune-cli over many small pages, to show that the run's memory does not grow with
# the file count: --keep-tree -o into a fresh folder and again over those outputs, -i, and --check, each once per
# build and count.
#
#   bench/scale/tree-memory.sh CLI [CLI_BEFORE]     (e.g. build-release/bin/orvalune-cli)
#
# COUNTS (default "200000 1000000") sets the numbers of pages, spread over 1,000 folders; WORK (default
# /dev/shm/orvalune-scale, a tmpfs) holds the trees, which are kept for the next run and take about 4 KiB of memory a
# page, twice while an output tree exists. The pages are upper case, so -l changes every one; -i is measured
# lower-casing and then, not measured, upper-casing again, so that every build and count sees the same tree. Figures
# are GNU time's maximum RSS and elapsed time, one run each, with the load average before and after; a Markdown table
# goes to standard output.
set -euo pipefail

after=$(realpath "$1")
before=${2:+$(realpath "$2")}
work=${WORK:-/dev/shm/orvalune-scale}
counts=${COUNTS:-200000 1000000}
folders=1000

make_tree() { # COUNT: the tree of COUNT pages in $work/tree-COUNT, made once
    local count=$1 tree=$work/tree-$1
    [ -f "$tree/.complete" ] && return
    rm -rf "$tree"
    python3 - "$tree" "$count" "$folders" <<'PY'
import os, sys
tree, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for f in range(folders):
    os.makedirs(f"{tree}/d{f:04}", exist_ok=True)
for i in range(count):
    with open(f"{tree}/d{i % folders:04}/p{i:07}.html", "w") as page:
        page.write(f"<HTML><BODY><P CLASS=Page{i}>Page {i}</P><A HREF='x.html'>Next</A></BODY></HTML>\n")
PY
    touch "$tree/.complete"
}

measure() { # LABEL CLI ARGS...: one run under GNU time, as "| label | MiB | s |"
    local label=$1 cli=$2
    shift 2
    local log=$work/time.log status=0
    /usr/bin/time -v -o "$log" "$cli" -q "$@" > /dev/null 2> "$work/stderr.log" || status=$?
    local kib wall
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
    printf '| %s | %.1f MiB | %s | %s |\n' "$label" "$(echo "$kib / 1024" | bc -l)" "$wall" "$status"
}

mkdir -p "$work"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
echo
echo "| Run | Peak RSS | Wall (m:ss) | Exit |"
echo "|---|---|---|---|"
for count in $counts; do
    make_tree "$count"
    tree=$work/tree-$count
    for build in ${before:+before} after; do
        cli=$after
        [ "$build" = before ] && cli=$before
        out=$work/out
        rm -rf "$out"
        measure "$build, $count pages, --keep-tree -o" "$cli" -l --keep-tree -o "$out" "$tree"
        measure "$build, $count pages, --keep-tree -o again over its outputs" "$cli" -l --keep-tree -o "$out" "$tree"
        rm -rf "$out"
        measure "$build, $count pages, --check" "$cli" -l --check "$tree"
        measure "$build, $count pages, -i" "$cli" -l -i "$tree"
        "$cli" -q -u -i "$tree" || true
    done
done
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
