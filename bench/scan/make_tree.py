#!/usr/bin/env python3
"""Builds the folder-scan benchmark tree: 10 x 10 x 100 folders (10,110 in all), ten files in each of the
10,000 leaf folders (100,000 files), seven of the ten HTML names in mixed case and extension length."""
import os
import sys

NAMES = ["a.htm", "b.htm", "c.htm", "d.htm", "e.html", "f.html", "G.HTM", "notes.txt", "style.css", "logo.png"]


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit("usage: make_tree.py DIR")
    root = sys.argv[1]
    for i in range(10):
        for j in range(10):
            for k in range(100):
                folder = os.path.join(root, f"top{i}", f"mid{j}", f"leaf{k:03}")
                os.makedirs(folder, exist_ok=True)
                for name in NAMES:
                    open(os.path.join(folder, name), "w").close()


if __name__ == "__main__":
    main()
