#!/usr/bin/python3
"""Every HTML page given parses to the same tree before and after orvalune-cli --names-only (with and without
--html-names, in both cases), by html5lib's parser, an HTML parser that is no part of this project: names-only changes
no more than the parser itself folds. Exits 77 when html5lib is missing or no page is found.

Usage: html5tree.py ORVALUNE_CLI [--most N] [PAGE_OR_FOLDER...]   (default: the HTML of /usr/share/doc)
"""

import os
import subprocess
import sys

try:
    import html5lib
except ImportError:
    print("html5tree: skipped: html5lib is not installed (make deps installs python3-html5lib)")
    sys.exit(77)


def pages(places):
    for place in places:
        if os.path.isfile(place):
            yield place
        for folder, _, names in os.walk(place):
            for name in sorted(names):
                if name.lower().endswith((".html", ".htm")):
                    yield os.path.join(folder, name)


def tree(data):
    """The parsed document as nested tuples: names, attributes and text as the parser gives them."""
    document = html5lib.parse(data, treebuilder="etree", namespaceHTMLElements=True)

    def walk(element):
        children = tuple(walk(child) for child in element)
        return (element.tag, tuple(sorted(element.attrib.items())), element.text, element.tail, children)

    return walk(document)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cli = sys.argv[1]
    places = sys.argv[2:]
    most = None
    if places[:1] == ["--most"]:
        most = int(places[1])
        places = places[2:]
    found = list(pages(places or ["/usr/share/doc"]))[:most]
    if not found:
        print("html5tree: skipped: no HTML page found")
        return 77
    modes = [["-l", "--names-only"], ["-u", "--names-only"], ["-l", "--names-only", "--html-names"],
             ["-u", "--names-only", "--html-names"]]
    differ = 0
    for page in found:
        with open(page, "rb") as f:
            before = f.read()
        expected = tree(before)
        for mode in modes:
            after = subprocess.run([cli, *mode], input=before, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   check=False).stdout
            if tree(after) != expected:
                differ += 1
                print(f"html5tree: {page}: {' '.join(mode)} changes the parsed tree")
    print(f"{len(found)} pages, {len(modes)} modes each: {differ} parsed differently")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
