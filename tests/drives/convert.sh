#!/usr/bin/env bash
# Converts on sshfs and on rclone in its three cache modes as on a local disk: -o, --keep-tree, -i and -i --backup, each
# run twice (lower, then upper case, so the second replaces what the first wrote), must leave the same files with the
# same statuses as the same runs on a local folder, and nothing of ours behind; the window's run and its Undo put
# every original back. With --sweep, the fault sweep also runs on each drive; with --speed, each drive's --keep-tree
# run of a tree is timed beside cp -r.
# Usage: tests/drives/convert.sh [--bin DIR] [--sweep] [--speed]. Exits 77 where the drives cannot be mounted.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="$here/../../build/bin"
sweep=
speed=
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --sweep) sweep=yes; shift ;;
    --speed) speed=yes; shift ;;
    *) echo "usage: convert.sh [--bin DIR] [--sweep] [--speed]" >&2; exit 2 ;;
  esac
done
bin=$(cd "$bin" && pwd)
cli="$bin/orvalune-cli"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvalune-drives-XXXXXX")
drives=$("$here/drives.sh" mount "$work/mnt")
status=$?
if [ $status -ne 0 ]; then
  echo "$drives"
  rm -rf "$work"
  exit $status
fi
trap '"$here/drives.sh" unmount "$work/mnt"; rm -rf "$work"' EXIT

# Made once on the local disk and copied, as a user copies a site onto a drive: rclone without a cache takes a file
# only as one stream from its start.
site="$work/site"
mkdir -p "$site/docs/deep" "$site/Blog"
printf '<HTML><BODY CLASS="Home">\n<P>Home</P>\n</BODY></HTML>\n' > "$site/index.html"
printf '<h1 ID=a>About</h1>\n' > "$site/About.HTM"
printf '<A HREF="x">Guide</A>\n' > "$site/docs/guide.html"
printf '<i>x</i>' > "$site/docs/deep/x.htm"
printf '<EM>Post</EM>\r\n' > "$site/Blog/post.html"
# Over a piece: read and written in parts.
for _ in $(seq 60000); do printf '<DIV Class="row">text &amp; more</DIV>\n'; done > "$site/large.htm"
fixture() { cp -r "$site" "$1/site"; }

# Every file below the folder with its hash, and the run's statuses; nothing of ours may be left anywhere.
state() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  cat "$work/statuses"
}

run_mode() { # base mode
  local base=$1 mode=$2 first second
  case "$mode" in
    -o) first=(-l -o "$base/out" "$base/site"); second=(-u -o "$base/out" "$base/site") ;;
    --keep-tree) first=(-l --keep-tree -o "$base/out" "$base/site"); second=(-u --keep-tree -o "$base/out" "$base/site") ;;
    -i) first=(-l -i "$base/site"); second=(-u -i "$base/site") ;;
    "-i --backup") first=(-l -i --backup=.orig "$base/site"); second=(-u -i --backup=.orig "$base/site") ;;
  esac
  "$cli" -q "${first[@]}" >/dev/null 2>"$work/first.err"
  echo "first $? $(cat "$work/first.err")" > "$work/statuses"
  "$cli" -q "${second[@]}" >/dev/null 2>"$work/second.err"
  echo "second $? $(cat "$work/second.err")" >> "$work/statuses"
}

problems=0
printf '%-14s %-14s %s\n' drive mode result
for mode in -o --keep-tree -i "-i --backup"; do
  local_base="$work/local/${mode// /}"
  mkdir -p "$local_base"
  fixture "$local_base"
  run_mode "$local_base" "$mode"
  expected=$(state "$local_base")
  for drive in $drives; do
    base="$work/mnt/$drive/${mode// /}"
    mkdir -p "$base"
    fixture "$base"
    run_mode "$base" "$mode"
    got=$(state "$base")
    leftovers=$(find "$base" -name '.orvalune-*' | head -3)
    if [ "$got" = "$expected" ] && [ -z "$leftovers" ]; then
      result=same
    else
      result="DIFFERS: $(diff <(echo "$expected") <(echo "$got") | grep '^[<>]' | head -4 | tr '\n' ' ')$leftovers"
      problems=$((problems + 1))
    fi
    printf '%-14s %-14s %s\n' "$drive" "$mode" "$result"
  done
done

# The window's run in place keeps the originals (copies: the data folder is on another drive), and Undo puts them back.
for drive in $drives; do
  base="$work/mnt/$drive/undo"
  mkdir -p "$work/undo-$drive"
  printf '<p>one</p>\n' > "$work/undo-$drive/a.htm"
  printf '<b title="t">two</b>\n' > "$work/undo-$drive/b.htm"
  cp -r "$work/undo-$drive" "$base"
  root="$work/window-$drive"
  # The window's run is in upper case, its whole tags.
  QT_QPA_PLATFORM=offscreen "$bin/window_driver" --root "$root" run "$base/a.htm" "$base/b.htm" > "$work/run.out" 2>&1
  converted=$(cat "$base/a.htm" "$base/b.htm")
  QT_QPA_PLATFORM=offscreen "$bin/window_driver" --root "$root" undo > "$work/undo.out" 2>&1
  if [ "$converted" = "$(printf '<P>one</P>\n<B TITLE="T">two</B>')" ] &&
     [ "$(cat "$base/a.htm" "$base/b.htm")" = "$(printf '<p>one</p>\n<b title="t">two</b>')" ]; then
    result=same
  else
    result="DIFFERS: $(tr '\n' ' ' < "$work/run.out") / $(tr '\n' ' ' < "$work/undo.out")"
    problems=$((problems + 1))
  fi
  printf '%-14s %-14s %s\n' "$drive" "window, Undo" "$result"
done

if [ -n "$speed" ]; then
  echo
  printf '%-14s %10s %10s\n' drive orvalune-cli "cp -r"
  for drive in $drives; do
    base="$work/mnt/$drive/speed"
    mkdir -p "$base"
    if [ ! -d "$work/tree" ]; then
      for d in $(seq 20); do
        mkdir -p "$work/tree/$d"
        for f in $(seq 50); do printf '<P CLASS=x>page %d</P>\n' "$f" > "$work/tree/$d/p$f.htm"; done
      done
    fi
    cp -r "$work/tree" "$base/site"
    start=$(date +%s.%N); "$cli" -q -l --keep-tree -o "$base/out" "$base/site"; mid=$(date +%s.%N)
    cp -r "$base/site" "$base/copy"; end=$(date +%s.%N)
    printf '%-14s %9.2fs %9.2fs\n' "$drive" "$(echo "$mid - $start" | bc)" "$(echo "$end - $mid" | bc)"
  done
fi

if [ -n "$sweep" ]; then
  # Kept beside the work folder, which goes at the end.
  logs="${TMPDIR:-/tmp}/orvalune-drive-sweeps"
  mkdir -p "$logs"
  for drive in $drives; do
    echo
    echo "The fault sweep on $drive (problems in $logs/$drive.log):"
    # The command line's writing paths, a few occurrences of each call: FUSE drives are slow. The window's paths keep
    # their settings and reports beside the fixture, which rclone without a cache cannot map; its Undo is above.
    "$here/../faults/sweep.sh" --bin "$bin" --work "$work/mnt/$drive/sweep" --cap 6 --log "$logs/$drive.log" \
      --paths "cli -o,cli --keep-tree,cli -i --backup" | tail -1
    [ "${PIPESTATUS[0]}" -eq 0 ] || problems=$((problems + 1))
  done
fi

echo "$problems drive runs differed from the local disk"
[ $problems -eq 0 ]
