#!/usr/bin/env python3
"""The system-call count tree: 20,000 small HTML pages (0.5-8 KB) in 200 folders two levels deep, seeded."""
import os, random, sys
root = sys.argv[1]
rng = random.Random(2026)
parts = [b"<P CLASS=\"Intro\">Fresh Bread</P>\n", b"<A HREF='Menu.HTML'>Menu</A> ", b"text > 3 &amp; < 5 ",
         b"<TD ALIGN=RIGHT>", b"<IMG SRC=\"Logo.GIF\">", b"plain words and more words\n"]
for i in range(20000):
    folder = os.path.join(root, "s%02d" % (i % 20), "t%02d" % (i % 200 // 20))
    os.makedirs(folder, exist_ok=True)
    data = bytearray(b"<HTML><BODY>\n")
    target = rng.randint(500, 8000)
    while len(data) < target:
        data += rng.choice(parts)
    with open(os.path.join(folder, "page%05d.htm" % i), "wb") as f:
        f.write(data)
