#!/bin/sh
# Times the scan and HTML listing of a 100,000-file tree against `find DIR -type f` over the same tree.
# Usage: bench/scan/run.sh [BUILD_DIR]   (needs hyperfine and python3; builds the tree once in a temporary folder)
set -eu
build=${1:-build}
here=$(dirname "$0")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
python3 "$here/make_tree.py" "$tree"
cmake --build "$build" --target bench_scan
"$build/bin/bench_scan" "$tree"
find "$tree" -type f | wc -l
hyperfine --warmup 3 --runs 20 -N \
    "find $tree -type f" \
    "$build/bin/bench_scan $tree *.htm"
