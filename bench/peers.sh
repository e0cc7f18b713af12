#!/bin/bash
# orvalune-cli side by side with what users would run instead, in one run, each row beside its goal.
#
#   bench/peers.sh [BUILD_DIR] [WORK_DIR]     (defaults: build-release, built here; /tmp/orvalune-peers)
#   bench/peers.sh "" WORK_DIR                (builds build-release, corpus and results in WORK_DIR)
#
# From a fresh clone this one command is enough: without BUILD_DIR it configures and builds its own Release
# orvalune-cli in build-release (installing the build packages with `make deps`), and it installs with apt-get what
# it times with: hyperfine, GNU time, perl, python3 and python3.11-doc (530 HTML pages, 67 MB: the real tree).
#
# Rows: a 100 MB UTF-8 page lower-cased against `cat` and `perl -0777`; a dense 100 MB page (3 million tags, Greek,
# Cyrillic and Latin letters inside them) the same way; a 20,000-file tree with --keep-tree into a
# fresh folder against `cp -r`; the documentation tree the same way; --names-only beside the whole-tag walk on the
# page; GNU time's peak memory on the page. Before timing it checks that the outputs agree where they should.
#
# Kept within five minutes on 2 cores: the timing takes about 1 min 40 s on a loaded machine, the corpus a few seconds
# the first time, a cold Release build of orvalune-cli about 2.5 min (seconds with a warm ccache, none later). What was
# cut for that: the page is 100 MB (was 200), one warm-up instead of two, peak memory is one run, and the sed, Python,
# dd, -u, -j1, --check and again-over-existing-outputs rows are gone. RUNS (10) and SLOW_RUNS (3, perl) set the runs.
#
# Figures go to stdout and to WORK_DIR/results.md; it writes nothing in the source tree but its build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=${2:-/tmp/orvalune-peers}
runs=${RUNS:-10}
slow_runs=${SLOW_RUNS:-3}
doc_package=python3.11-doc
started=$(date +%s)
sudo=$([ "$(id -u)" = 0 ] || echo sudo)

# --- what it needs ----------------------------------------------------------------------------------------------------
missing=""
for p in hyperfine time perl python3 $doc_package; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi
python=/usr/bin/python3

if [ -n "${1:-}" ]; then
    build=$(cd "$1" && pwd)
    [ -x "$build/bin/orvalune-cli" ] || { echo "no $build/bin/orvalune-cli: cmake --build $build --target orvalune-cli" >&2; exit 2; }
else
    build=$root/build-release
    make -C "$root" deps
    [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORVALUNE_BUILD_TESTS=OFF -DORVALUNE_BUILD_BENCH=OFF
    cmake --build "$build" --target orvalune-cli
fi
cli=$build/bin/orvalune-cli
built=$(date +%s)

doc=$(dirname "$(dpkg -L $doc_package | grep -m1 '/html/index\.html$')")
[ -d "$doc" ] || { echo "no HTML tree in $doc_package" >&2; exit 2; }

mkdir -p "$work"
cd "$work"

# --- corpus ---------------------------------------------------------------------------------------------------------
# The stamp names the page size and the pages, so that a corpus left by an older version of this script is made anew.
if [ ! -f corpus-100mb-dense.stamp ]; then
    rm -rf big.html dense.html tree corpus.stamp corpus-100mb.stamp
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

# One big page from a pool of blocks, so that generating 100 MB takes seconds.
def write_page(name, head, pool, rng):
    with open(name, "wb") as f:
        total = 0
        f.write(head)
        while total < 100 * 1000 * 1000:
            block = rng.choice(pool)
            f.write(block)
            total += len(block)
        f.write(b"</BODY></HTML>\n")

write_page("big.html", b"<!DOCTYPE HTML>\n<HTML><BODY>\n", [page(64 * 1024) for _ in range(64)], rng)

# The dense page: about 3 million tags per 100 MB, Greek, Cyrillic and Latin letters inside and outside them, now and
# then a CJK word, an emoji or a dotless i. No dotted capital I: perl's lc maps it to two characters, ours to one.
dense_rng = random.Random(20261214)
greek = "Ελληνικά Ωμέγα ΣΟΦΊΑ Αθήνα ΚΌΣΜΟΣ λόγος".split()
cyrillic = "Привет МИР Ёлка Москва ДОМ".split()
latin = "Café ÉTÉ Straße Łódź ČESKÝ Ÿvonne naïve ÆØÅ".split()
dense_words = greek * 3 + cyrillic * 2 + latin + ["日本", "😀", "ılık"]
dense_tags = ["Li", "A", "SPAN", "Td", "B", "Em", "P", "DIV"]

def dense_text(n):
    return " ".join(dense_rng.choice(dense_words) for _ in range(n))

def dense_element():
    r = dense_rng.random()
    tag = dense_rng.choice(dense_tags)
    word = lambda: dense_rng.choice(dense_words)
    if r < 0.4:
        s = '<%s Title="%s">%s</%s>' % (tag, word(), word(), tag)
    elif r < 0.7:
        s = "<%s Class=%s>%s</%s>\n" % (tag, word(), word(), tag)
    elif r < 0.85:
        s = "<IMG ALT='%s'>" % word()
    else:
        s = "<%s>%s</%s>" % (tag, dense_text(2), tag)
    return s + " " + dense_text(dense_rng.randint(1, 4)) + " "

write_page("dense.html", b'<!DOCTYPE HTML>\n<HTML Lang="EL"><BODY>\n',
           ["".join(dense_element() for _ in range(2000)).encode("utf-8") for _ in range(64)], dense_rng)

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
        data = rng.randbytes(rng.randint(200, 4000))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
EOF
    touch corpus-100mb-dense.stamp
fi
corpus_done=$(date +%s)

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
html_files=$(find tree -type f \( -iname '*.htm' -o -iname '*.html' \) ! -name '~*' | wc -l)
doc_files=$(find "$doc" -type f \( -iname '*.htm' -o -iname '*.html' \) ! -name '~*' | wc -l)
doc_mb=$(du -sm "$doc" | cut -f1)
big_bytes=$(stat -c %s big.html)
dense_bytes=$(stat -c %s dense.html)
dense_tags=$(tr -cd '<' < dense.html | wc -c)

# --- agreement ------------------------------------------------------------------------------------------------------
rm -rf check && mkdir -p check/orv check/names check/namesl check/orvtree check/orvdoc
"$cli" -q -l -o check/orv big.html
perl -0777 -pe 's/<[^>]*>/\L$&/g' big.html > check/perl.html
"$cli" -q -l -o check/orv dense.html
perl -CSD -0777 -pe 's/<[^>]*>/\L$&/g' dense.html > check/perl-dense.html
"$cli" -q -l --names-only -o check/names big.html
"$cli" -q -l -o check/namesl check/names/big.html
"$cli" -q -l --keep-tree -o check/orvtree tree 2> check/tree-skipped.txt
"$python" convert.py tree check/pytree
"$cli" -q -l --keep-tree -o check/orvdoc "$doc"
cp -r "$doc" check/perldoc
find check/perldoc -type f \( -iname '*.htm' -o -iname '*.html' \) -exec perl -0777 -pi -e 's/<[^>]*>/\L$&/g' {} +
agree() { if cmp -s "$1" "$2"; then echo "byte-identical"; else echo "differs"; fi; }
agree_tree() { if diff -rq "$1" "$2" >/dev/null; then echo "byte-identical"; else echo "differs in $(diff -rq "$1" "$2" | wc -l) files"; fi; }
# perl's copy holds every file of the tree; only the HTML pages are compared.
doc_diff=$(cd check/orvdoc && find . -type f | while read -r f; do cmp -s "$f" "../perldoc/$f" || echo "$f"; done | wc -l)
doc_out=$(find check/orvdoc -type f | wc -l)
kept=$(grep -c 'Main-Content' big.html || true)
kept_names=$(grep -c 'Main-Content' check/names/big.html || true)
agreement=$(cat <<EOF
- \`perl -0777\` on the page: $(agree check/orv/big.html check/perl.html) with orvalune-cli -l
- Python \`os.walk\` converter on the 20,000-file tree: $(agree_tree check/orvtree check/pytree) with orvalune-cli -l --keep-tree ($(grep -c 'are backups' check/tree-skipped.txt || true) "~" backups skipped by both)
- documentation tree: orvalune-cli wrote $doc_out of its $doc_files HTML pages; $doc_diff of them differ from \`perl -0777\` on each page
- \`perl -CSD -0777\` (characters, not bytes) on the dense page: $(agree check/orv/dense.html check/perl-dense.html) with orvalune-cli -l
- \`--names-only\` on the page, then whole-tag -l over that: $(agree check/namesl/big.html check/orv/big.html) with whole-tag -l of the page; lines with the value "Main-Content" kept as written: $kept_names of $kept
EOF
)
echo "$agreement"

# --- timing ---------------------------------------------------------------------------------------------------------
hf() { hyperfine -N --style basic "$@"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hf --warmup 1 --runs "$runs" --export-json page.json --prepare "sh -c 'rm -rf $work/out1 && mkdir -p $work/out1/orv $work/out1/names'" \
    -n cat "sh -c 'cat big.html > out1/cat.html'" \
    -n orvalune "$cli -q -l -o out1/orv big.html" \
    -n names-only "$cli -q -l --names-only -o out1/names big.html"
hf --warmup 1 --runs "$runs" --export-json dense.json --prepare "sh -c 'rm -rf $work/out1 && mkdir -p $work/out1/orv'" \
    -n cat "sh -c 'cat dense.html > out1/cat.html'" \
    -n orvalune "$cli -q -l -o out1/orv dense.html"
hf --warmup 0 --runs "$slow_runs" --export-json perl.json --prepare "sh -c 'rm -rf $work/out1 && mkdir -p $work/out1'" \
    -n "perl -0777" "sh -c 'perl -0777 -pe \"s/<[^>]*>/\\\\L\\\$&/g\" big.html > out1/perl.html'" \
    -n "perl -0777 dense" "sh -c 'perl -0777 -pe \"s/<[^>]*>/\\\\L\\\$&/g\" dense.html > out1/perl.html'"
hf --warmup 1 --runs "$runs" --export-json tree.json --prepare "sh -c 'rm -rf $work/out2 && mkdir -p $work/out2/orv'" \
    -n "cp -r" "cp -r tree out2/cp" \
    -n orvalune "$cli -q -l --keep-tree -o out2/orv tree"
hf --warmup 1 --runs "$runs" --export-json doc.json --prepare "sh -c 'rm -rf $work/out3 && mkdir -p $work/out3/orv'" \
    -n "cp -r" "cp -r $doc out3/cp" \
    -n orvalune "$cli -q -l --keep-tree -o out3/orv $doc"
rm -rf out1 out2 out3 && mkdir -p out1/orv
peak=$( { /usr/bin/time -f %M "$cli" -q -l -o out1/orv big.html; } 2>&1 | tail -1)
peak_perl=$( { /usr/bin/time -f %M perl -0777 -pe 's/<[^>]*>/\L$&/g' big.html > out1/perl.html; } 2>&1 | tail -1)
rm -rf out1
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- table ----------------------------------------------------------------------------------------------------------
table=$("$python" - "$big_bytes" "$html_files" "$doc_files" "$doc_mb" "$peak" "$peak_perl" "$dense_bytes" "$dense_tags" <<'EOF'
import json, sys
big_bytes, html_files, doc_files, doc_mb, peak, peak_perl, dense_bytes, dense_tags = (int(v) for v in sys.argv[1:9])
def load(name):
    return {r["command"]: r for r in json.load(open(name))["results"]}
page, perl, tree, doc, dense = (load("page.json"), load("perl.json"), load("tree.json"), load("doc.json"),
                                 load("dense.json"))
def t(r):
    return "%.0f ms" % (r["median"] * 1000) if r["median"] < 10 else "%.1f s" % r["median"]
rows = []
def row(what, ours, theirs, ratio, goal, met):
    rows.append("| %s | %s | %s | %s | %s | %s |" % (what, ours, theirs, ratio, goal, "yes" if met else "**no**"))
mb = big_bytes / 1e6
o = page["orvalune"]["median"]
r = o / page["cat"]["median"]
row("%.0f MB page, -l, against `cat`" % mb, t(page["orvalune"]), t(page["cat"]), "%.2f× the time" % r,
    "≤ 2× (aim 1.5×)", r <= 2)
r = perl["perl -0777"]["median"] / o
row("the same page against `perl -0777 -pe 's/<[^>]*>/\\L$&/g'`", t(page["orvalune"]), t(perl["perl -0777"]),
    "%.1f× faster" % r, "≥ 15× faster", r >= 15)
r = tree["orvalune"]["median"] / tree["cp -r"]["median"]
row("20,000-file tree (%d HTML), --keep-tree into a fresh folder, against `cp -r`" % html_files, t(tree["orvalune"]),
    t(tree["cp -r"]), "%.2f× the time" % r, "≤ 1.2×", r <= 1.2)
r = doc["orvalune"]["median"] / doc["cp -r"]["median"]
row("python3.11-doc tree (%d HTML pages, %d MB), --keep-tree, against `cp -r`" % (doc_files, doc_mb),
    t(doc["orvalune"]), t(doc["cp -r"]), "%.2f× the time" % r, "≤ 1.5×", r <= 1.5)
d = dense["orvalune"]["median"]
r = d / dense["cat"]["median"]
row("dense %.0f MB page (%.1f million tags, Greek, Cyrillic and Latin letters inside them), -l, against `cat`"
    % (dense_bytes / 1e6, dense_tags / 1e6), t(dense["orvalune"]), t(dense["cat"]), "%.2f× the time" % r, "≤ 1.3×",
    r <= 1.3)
r = perl["perl -0777 dense"]["median"] / d
row("the dense page against `perl -0777`", t(dense["orvalune"]), t(perl["perl -0777 dense"]), "%.1f× faster" % r,
    "≥ 15× faster", r >= 15)
r = page["names-only"]["median"] / o
row("--names-only beside whole-tag -l on the page", t(page["names-only"]), t(page["orvalune"]), "%.2f× the time" % r,
    "≤ 1.2×", r <= 1.2)
row("peak memory on the page (GNU time, max RSS)", "%.1f MiB" % (peak / 1024), "perl %.0f MiB" % (peak_perl / 1024),
    "—", "< 64 MiB", peak < 64 * 1024)
out = ["| Row | orvalune-cli | against | ratio | goal | met |", "|---|---|---|---|---|---|"] + rows
out.append("")
out.append("Medians of hyperfine runs, warm caches, outputs removed before each run. Spread (min–max):")
for label, d in (("page", page), ("dense page", dense), ("perl", perl), ("tree", tree), ("doc tree", doc)):
    out.append("- %s: %s" % (label, ", ".join("%s %.0f–%.0f ms" % (k, v["min"] * 1000, v["max"] * 1000) for k, v in d.items())))
print("\n".join(out))
EOF
)
finished=$(date +%s)
stamp="$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average (1, 5, 15 min) before/after timing: $load_before / $load_after"
timing="build $((built - started)) s, corpus $((corpus_done - built)) s, checks and timing $((finished - corpus_done)) s"
block=$(printf '%s\n\n%s\n\n%s\n\n%s\n' "Run of $stamp ($timing)." "$table" "Agreement:" "$agreement")
echo
echo "$block"
echo "$block" > "$work/results.md"
echo
echo "written to $work/results.md"
