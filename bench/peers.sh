#!/bin/bash
# orvalune-cli side by side with the tools users would pick instead, on one generated corpus, in one run.
#
#   bench/peers.sh [BUILD_DIR] [WORK_DIR]     (defaults: build-release, /tmp/orvalune-peers)
#
# Generates (seeded) one 200 MB page and a 20,000-file site tree in WORK_DIR, checks that the outputs agree where
# they should, times everything with hyperfine and writes the table between the markers in bench/README.md.
# Installs hyperfine with apt-get when it is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-release}
work=${2:-/tmp/orvalune-peers}
cli=$build/bin/orvalune-cli
readme=$here/README.md
runs=${RUNS:-10}
slow_runs=${SLOW_RUNS:-3}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

[ -x "$cli" ] || { echo "no $cli: cmake --build $build --target orvalune-cli" >&2; exit 2; }
if ! command -v hyperfine >/dev/null; then
    sudo=$([ "$(id -u)" = 0 ] || echo sudo)
    $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends hyperfine
fi

mkdir -p "$work"
cd "$work"

# --- corpus ---------------------------------------------------------------------------------------------------------
if [ ! -f corpus.stamp ]; then
    rm -rf big.html tree
    "$python" - <<'EOF'
import os, random

rng = random.Random(20261213)
words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua Straße café naïve Ελληνικά русский 日本語 テキスト 😀").split()
tags = ["DIV", "Span", "p", "A", "LI", "ul", "Table", "TR", "td", "H2", "Section", "em", "STRONG", "img", "Br"]
attrs = ["CLASS", "Id", "href", "STYLE", "data-Role", "TITLE", "alt", "Lang"]

ascii_words = [w for w in words if w.isascii()]

def text(n):
    return " ".join(rng.choice(words) for _ in range(n))

# Inside tags only ASCII letters: perl and Python change the case of ASCII bytes only, so their outputs can be
# compared byte for byte with ours.
def tag_text(n):
    return " ".join(rng.choice(ascii_words) for _ in range(n))

def attribute():
    value = rng.choice(["Main-Content", "/Pages/Index.HTML", "color: Red; Margin: 0", "Nav Item", "x" * rng.randint(1, 12)])
    return '%s="%s"' % (rng.choice(attrs), value)

def element():
    r = rng.random()
    tag = rng.choice(tags)
    if r < 0.55:
        sep = "\n    " if rng.random() < 0.15 else " "  # some tags span lines, as formatters write them
        head = "<" + tag + "".join(sep + attribute() for _ in range(rng.randint(0, 3))) + ">"
        return head + text(rng.randint(1, 12)) + "</" + tag + ">"
    if r < 0.70:
        return "\n<P>" + text(rng.randint(5, 40)) + " 3 > 2 </P>\r\n"
    if r < 0.80:
        return "<!-- Section " + tag_text(3) + " -->\n"
    if r < 0.90:
        return '<SCRIPT type="Text/JavaScript">if (a < b && c > d) { Run(); }</SCRIPT>\n'
    return '<IMG SRC="Images/Photo.JPG" ALT="' + tag_text(2) + '">\n'

def page(size):
    out = ['<!DOCTYPE HTML>\n<HTML Lang="EN">\n<HEAD><META CHARSET="UTF-8"><TITLE>', text(4), "</TITLE></HEAD>\n<BODY>\n"]
    n = sum(len(s) for s in out)
    while n < size:
        s = element()
        out.append(s)
        n += len(s)
    out.append("\n</BODY>\n</HTML>\n")
    return "".join(out).encode("utf-8")

# One big page from a pool of blocks, so that generating 200 MB takes seconds.
pool = [page(64 * 1024) for _ in range(64)]
with open("big.html", "wb") as f:
    total = 0
    f.write(b"<!DOCTYPE HTML>\n<HTML><BODY>\n")
    while total < 200 * 1000 * 1000:
        block = rng.choice(pool)
        f.write(block)
        total += len(block)
    f.write(b"</BODY></HTML>\n")

# A site: 20,000 files in nested folders, three quarters of them HTML in mixed extension case, some editor
# backups ("~" names) and assets beside them.
others = [".css", ".js", ".png", ".txt", ".json", ".svg"]
folders = ["tree"]
for a in range(20):
    folders.append("tree/Section%02d" % a)
    for b in range(10):
        folders.append("tree/Section%02d/topic-%d" % (a, b))
        for c in range(4):
            folders.append("tree/Section%02d/topic-%d/Page%d" % (a, b, c))
for folder in folders:
    os.makedirs(folder, exist_ok=True)
small = [page(int(min(200000, rng.lognormvariate(8.6, 0.8)))) for _ in range(400)]
for i in range(20000):
    folder = rng.choice(folders)
    r = rng.random()
    if r < 0.74:
        name = "page%05d%s" % (i, rng.choice([".html", ".html", ".html", ".htm", ".HTM", ".Html"]))
        data = rng.choice(small)
    elif r < 0.75:
        name = "~page%05d.html" % i
        data = rng.choice(small)
    else:
        name = "asset%05d%s" % (i, rng.choice(others))
        data = bytes(rng.getrandbits(8) for _ in range(rng.randint(200, 4000)))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
EOF
    touch corpus.stamp
fi

# --- tools --------------------------------------------------------------------------------------------------------
cat > convert.py <<'EOF'
# What a user would write instead: walk the tree, convert the HTML names, keep the layout.
import os, re, sys

tag = re.compile(rb"<[^>]*>")
source, target = sys.argv[1], sys.argv[2]
for folder, _, names in os.walk(source):
    out = os.path.join(target, os.path.relpath(folder, source))
    os.makedirs(out, exist_ok=True)
    for name in names:
        if name.startswith("~") or not name.lower().endswith((".htm", ".html")):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        with open(os.path.join(out, name), "wb") as f:
            f.write(tag.sub(lambda m: m.group().lower(), data))
EOF
cat > resub.py <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(re.sub(rb"<[^>]*>", lambda m: m.group().lower(), data))
EOF
html_files=$(find tree -type f \( -iname '*.htm' -o -iname '*.html' \) ! -name '~*' | wc -l)
big_bytes=$(stat -c %s big.html)

# --- agreement ------------------------------------------------------------------------------------------------------
rm -rf check && mkdir -p check/orv check/orvtree
"$cli" -q -l -o check/orv big.html
perl -0777 -pe 's/<[^>]*>/\L$&/g' big.html > check/perl.html
"$python" resub.py big.html check/py.html
sed 's/<[^>]*>/\L&/g' big.html > check/sed.html
"$cli" -q -l --keep-tree -o check/orvtree tree
"$python" convert.py tree check/pytree
cp -r tree check/perltree
find check/perltree -type f \( -iname '*.htm' -o -iname '*.html' \) ! -name '~*' -exec perl -pi -e 's/<[^>]*>/\L$&/g' {} +
find check/perltree -type f \( -name '~*' -o ! \( -iname '*.htm' -o -iname '*.html' \) \) -delete
agree() { if cmp -s "$1" "$2"; then echo "byte-identical"; else echo "differs"; fi; }
agree_tree() { if diff -rq "$1" "$2" >/dev/null; then echo "byte-identical"; else echo "differs in $(diff -rq "$1" "$2" | wc -l) files"; fi; }
multiline=$(grep -c '^ *[A-Za-z-]*="[^"]*">' big.html || true)
agreement=$(cat <<EOF
- \`perl -0777\` on the 200 MB page: $(agree check/orv/big.html check/perl.html) with orvalune-cli
- Python \`re.sub\` on the 200 MB page: $(agree check/orv/big.html check/py.html) with orvalune-cli
- GNU sed on the 200 MB page: $(agree check/orv/big.html check/sed.html) (it works line by line, so the $multiline tags that span lines keep their case)
- Python \`os.walk\` converter on the tree: $(agree_tree check/orvtree check/pytree) with orvalune-cli \`--keep-tree\` (same files, same bytes)
- \`find -exec perl -pi\` on a copy of the tree: $(agree_tree check/orvtree check/perltree) with orvalune-cli (it works line by line, like sed)
EOF
)
echo "$agreement"

# --- timing ---------------------------------------------------------------------------------------------------------
hf() { hyperfine -N --style basic "$@"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
mkdir -p out1
hf --warmup 2 --runs "$runs" --export-json big-fast.json --prepare "sh -c 'rm -rf $work/out1 && mkdir -p $work/out1/orv'" \
    -n cat "sh -c 'cat big.html > out1/cat.html'" \
    -n dd "dd if=big.html of=out1/dd.html bs=1M status=none" \
    -n orvalune "$cli -q -l -o out1/orv big.html" \
    -n orvalune-upper "$cli -q -u -o out1/orv big.html"
hf --warmup 1 --runs "$slow_runs" --export-json big-slow.json --prepare "sh -c 'rm -rf $work/out1 && mkdir -p $work/out1'" \
    -n "perl -0777" "sh -c 'perl -0777 -pe \"s/<[^>]*>/\\\\L\\\$&/g\" big.html > out1/perl.html'" \
    -n "python re.sub" "$python resub.py big.html out1/py.html" \
    -n "sed" "sh -c 'sed \"s/<[^>]*>/\\\\L&/g\" big.html > out1/sed.html'"
hf --warmup 2 --runs "$runs" --export-json tree-fast.json --prepare "sh -c 'rm -rf $work/out2 && mkdir -p $work/out2/orv'" \
    -n "find -type f" "find tree -type f" \
    -n "cp -r" "cp -r tree out2/cp" \
    -n "orvalune --keep-tree" "$cli -q -l --keep-tree -o out2/orv tree" \
    -n "orvalune --keep-tree -j1" "$cli -q -j1 -l --keep-tree -o out2/orv tree" \
    -n "orvalune --check" "$cli -q -l --check check/orvtree"
hf --warmup 1 --runs "$slow_runs" --export-json tree-slow.json \
    --prepare "sh -c 'rm -rf $work/out2 && mkdir -p $work/out2 && cp -r $work/tree $work/out2/perl'" \
    -n "python os.walk" "$python convert.py tree out2/py" \
    -n "find -exec perl -pi" "find out2/perl -type f ( -iname *.htm -o -iname *.html ) ! -name ~* -exec perl -pi -e 's/<[^>]*>/\\L\$&/g' {} +"
# Runs over existing outputs: one set that already holds the result, one that holds other bytes each time.
rm -rf out3 && mkdir -p out3/same out3/cp && "$cli" -q -l --keep-tree -o out3/same tree && cp -r tree/. out3/cp
hf --warmup 1 --runs "$runs" --export-json tree-again.json \
    -n "orvalune again, outputs up to date" "$cli -q -l --keep-tree -o out3/same tree" \
    -n "cp -r again over its copy" "cp -r tree/. out3/cp"
hf --warmup 1 --runs 5 --export-json tree-flip.json \
    --prepare "sh -c '$cli -q -u --keep-tree -o $work/out3/same tree'" \
    -n "orvalune again, every output replaced" "$cli -q -l --keep-tree -o out3/same tree"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

mkdir -p out1/orv
peak=$( { /usr/bin/time -f %M "$cli" -q -l -o out1/orv big.html; } 2>&1 | tail -1)
peak_perl=$( { /usr/bin/time -f %M perl -0777 -pe 's/<[^>]*>/\L$&/g' big.html > out1/perl.html; } 2>&1 | tail -1)
peak_py=$( { /usr/bin/time -f %M "$python" resub.py big.html out1/py.html; } 2>&1 | tail -1)

# --- table ----------------------------------------------------------------------------------------------------------
table=$("$python" - "$big_bytes" "$html_files" "$peak" "$peak_perl" "$peak_py" <<'EOF'
import json, sys
big_bytes, html_files = int(sys.argv[1]), int(sys.argv[2])
peak, peak_perl, peak_py = (int(v) for v in sys.argv[3:6])
def load(name):
    return {r["command"]: r for r in json.load(open(name))["results"]}
big = {**load("big-fast.json"), **load("big-slow.json")}
tree = {**load("tree-fast.json"), **load("tree-slow.json")}
again = {**load("tree-again.json"), **load("tree-flip.json")}
def ms(r):
    return "%.0f ms" % (r["median"] * 1000) if r["median"] < 10 else "%.1f s" % r["median"]
out = []
o = big["orvalune"]["median"]
out.append("| 200 MB page (%d bytes) | median | min | MB/s | orvalune-cli lower is … |" % big_bytes)
out.append("|---|---|---|---|---|")
for name in ["cat", "dd", "orvalune", "orvalune-upper", "perl -0777", "python re.sub", "sed"]:
    r = big[name]
    ratio = r["median"] / o
    rel = "%.1f× faster" % ratio if ratio >= 1 else "%.2f× the time" % (1 / ratio)
    label = {"cat": "`cat` (the I/O limit)", "dd": "`dd bs=1M` (every byte through user memory)", "orvalune": "**orvalune-cli -l**", "orvalune-upper": "orvalune-cli -u",
             "perl -0777": "`perl -0777 -pe 's/<[^>]*>/\\L$&/g'`", "python re.sub": "Python `re.sub` on bytes",
             "sed": "GNU `sed 's/<[^>]*>/\\L&/g'`"}[name]
    out.append("| %s | %s | %s | %.0f | %s |" % (label, ms(r), "%.0f ms" % (r["min"] * 1000) if r["min"] < 10 else "%.1f s" % r["min"],
                                                 big_bytes / 1e6 / r["median"], "—" if name == "orvalune" else rel))
out.append("")
out.append("Peak memory on the page: orvalune-cli %.1f MiB, perl %.0f MiB, Python %.0f MiB." %
           (peak / 1024, peak_perl / 1024, peak_py / 1024))
out.append("")
o = tree["orvalune --keep-tree"]["median"]
out.append("| Tree, %d HTML files of 20,000 | median | min | HTML files/s | orvalune-cli is … |" % html_files)
out.append("|---|---|---|---|---|")
labels = {"find -type f": "`find tree -type f` (the scan limit)", "cp -r": "`cp -r` into a fresh folder (the I/O limit; all 20,000 files)",
          "orvalune --keep-tree": "**orvalune-cli -l --keep-tree**, fresh folder", "orvalune --keep-tree -j1": "the same, `-j1`",
          "orvalune --check": "orvalune-cli -l --check over its own outputs (reads and walks every byte, writes nothing)",
          "python os.walk": "Python `os.walk` converter", "find -exec perl -pi": "`find … -exec perl -pi -e … {} +` on a copy"}
for name in ["find -type f", "cp -r", "orvalune --keep-tree", "orvalune --keep-tree -j1", "orvalune --check", "python os.walk", "find -exec perl -pi"]:
    r = tree[name]
    ratio = r["median"] / o
    rel = "%.1f× faster" % ratio if ratio >= 1 else "%.2f× the time" % (1 / ratio)
    out.append("| %s | %s | %s | %.0f | %s |" % (labels[name], ms(r), ms({"median": r["min"]}), html_files / r["median"],
                                                 "—" if name == "orvalune --keep-tree" else rel))
out.append("")
out.append("| Again over existing outputs | median | min | HTML files/s |")
out.append("|---|---|---|---|")
for name in ["orvalune again, outputs up to date", "orvalune again, every output replaced", "cp -r again over its copy"]:
    r = again[name]
    out.append("| %s | %s | %s | %.0f |" % (name, ms(r), ms({"median": r["min"]}), html_files / r["median"]))
print("\n".join(out))
EOF
)
stamp="$(date -u +%Y-%m-%d), $(nproc) cores, load before/after: $load_before / $load_after"
block=$(printf '%s\n\n%s\n\n%s\n' "Run of $stamp." "$table" "$agreement")
echo "$block"

# Only the text between the markers is replaced.
"$python" - "$readme" "$block" <<'EOF'
import sys
path, block = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
begin, end = "<!-- peers:begin -->", "<!-- peers:end -->"
if begin in text and end in text:
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    text = head + begin + "\n" + block + "\n" + end + tail
    open(path, "w", encoding="utf-8").write(text)
else:
    print("no peers markers in %s; table not written" % path, file=sys.stderr)
EOF
