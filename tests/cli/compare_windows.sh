#!/usr/bin/env bash
# orvalune-cli.exe under wine against orvalune-cli on Linux, over the same inputs: every output file, standard output,
# standard error and exit status must be the same, byte for byte. The inputs are the conversion cases' pages, the
# encoding fixtures, files that are not text and the program's samples, under several "Code Page" settings, converted
# into a folder, checked, diffed and filtered.
# Usage: compare_windows.sh SOURCE_DIR LINUX_CLI WINDOWS_CLI WINE_RUN
set -euo pipefail
src=$1 linux_cli=$2 windows_cli=$3 wine_run=$4
if [ ! -x "$linux_cli" ]; then
  echo "SKIP: no Linux orvalune-cli at $linux_cli to compare with"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/orvalune-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/in
mkdir -p "$in"

# One page per conversion case, from its hex column.
n=0
while IFS=$'\t' read -r _ _ _ input _; do
  n=$((n + 1))
  perl -e 'print pack("H*", $ARGV[0])' "$input" >"$in/case-$n.htm"
done <"$src/tests/textwalk/fixtures/cases.tsv"
cp "$src"/tests/textwalk/fixtures/encodings/* "$src"/tests/textwalk/fixtures/binary/* "$src"/assets/Samples/* "$in/"
# Names relative to the input folder, so that no separator appears in what either program prints.
mapfile -t files < <(cd "$in" && ls)

# Each side keeps its setting where that system does: an INI file on Linux, the registry (as Qt's native format lays it
# out for an organisation alone) under wine.
linux() {
  (cd "$in" && XDG_CONFIG_HOME=$work/config "$linux_cli" "$@")
}
windows() {
  (cd "$in" && "$wine_run" "$windows_cli" "$@")
}
setCodePage() {
  mkdir -p "$work/config"
  printf '[Orvalune]\nCode%%20Page=%s\n' "$1" >"$work/config/Quenbrook.conf"
  "$wine_run" reg add 'HKCU\Software\Quenbrook\OrganizationDefaults\Orvalune' /v 'Code Page' /d "$1" /f >/dev/null
}

# Runs one case on both sides: RESULT_NAME then the arguments; "-o" is given its own folder on each side.
runBoth() {
  local name=$1
  shift
  for side in linux windows; do
    local out=$work/$side/$name
    mkdir -p "$out"
    local arguments=("$@")
    [ "${arguments[0]}" = "-o" ] && arguments=("-o" "$out/files" "${arguments[@]:1}")
    set +e
    "$side" "${arguments[@]}" >"$out/stdout" 2>"$out/stderr" </dev/null
    echo $? >"$out/status"
    set -e
  done
}
runFilter() {
  local name=$1 file=$2
  shift 2
  for side in linux windows; do
    local out=$work/$side/$name
    mkdir -p "$out"
    set +e
    "$side" "$@" <"$in/$file" >"$out/stdout" 2>"$out/stderr"
    echo $? >"$out/status"
    set -e
  done
}

cases=0
for codePage in windows-1252 windows-1251 Shift_JIS; do
  setCodePage "$codePage"
  for mode in -u -l; do
    runBoth "$codePage$mode" -o "$mode" "${files[@]}"
    runBoth "$codePage$mode-names-only" -o "$mode" --names-only "${files[@]}"
    runBoth "$codePage$mode-check" "$mode" --check "${files[@]}"
    runBoth "$codePage$mode-diff" "$mode" --diff "${files[@]}"
    cases=$((cases + 4))
  done
done
# Standard input to standard output, each file once.
setCodePage windows-1252
for file in "${files[@]}"; do
  runFilter "filter-$file" "$file" -u
  cases=$((cases + 1))
done

if diff -rq "$work/linux" "$work/windows" >"$work/differences"; then
  echo "$cases passed, 0 failed"
  exit 0
fi
# What differs, by case; text outputs in full, up to a point.
sed -E "s#^(Files|Only in) $work/(linux|windows)/##; s#[/:].*##" "$work/differences" | sort -u >"$work/failed"
while read -r name; do
  echo "== $name"
  diff -r --text "$work/linux/$name" "$work/windows/$name" | head -40 || true
done <"$work/failed"
echo "$((cases - $(wc -l <"$work/failed"))) passed, $(wc -l <"$work/failed") failed"
exit 1
