#!/usr/bin/env python3
"""Draws Orvalune's images and writes the sample files into assets/.

Standard library only, so anyone can regenerate the committed files:
    python3 tools/draw_assets.py
Shapes are signed distance functions; a pixel's coverage comes from its
distance to the edge, which gives smooth antialiasing without supersampling.
"""

import math
import os
import struct
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ASSETS = os.path.join(ROOT, "assets")


# ---------------------------------------------------------------- geometry

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def stroke(points, width):
    """A polyline with round caps and joins, like an SVG stroke."""
    half = width / 2
    segs = list(zip(points, points[1:])) or [(points[0], points[0])]

    def sdf(x, y):
        return min(seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - half

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return sdf, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half)


def round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return sdf, (x0, y0, x1, y1)


def ring(cx, cy, r, width):
    def sdf(x, y):
        return abs(math.hypot(x - cx, y - cy) - r) - width / 2

    e = r + width / 2
    return sdf, (cx - e, cy - e, cx + e, cy + e)


def polygon(points):
    n = len(points)

    def sdf(x, y):
        d = min(seg_dist(x, y, *points[i], *points[(i + 1) % n]) for i in range(n))
        inside = False
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -d if inside else d

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return sdf, (min(xs), min(ys), max(xs), max(ys))


def union(*shapes):
    def sdf(x, y):
        return min(s[0](x, y) for s in shapes)

    boxes = [s[1] for s in shapes]
    return sdf, (min(b[0] for b in boxes), min(b[1] for b in boxes),
                 max(b[2] for b in boxes), max(b[3] for b in boxes))


def grow(shape, amount):
    sdf, (x0, y0, x1, y1) = shape
    return (lambda x, y: sdf(x, y) - amount), (x0 - amount, y0 - amount, x1 + amount, y1 + amount)


def shift(shape, dx, dy):
    sdf, (x0, y0, x1, y1) = shape
    return (lambda x, y: sdf(x - dx, y - dy)), (x0 + dx, y0 + dy, x1 + dx, y1 + dy)


def scaled(shape, k):
    sdf, (x0, y0, x1, y1) = shape
    return (lambda x, y: sdf(x / k, y / k) * k), (x0 * k, y0 * k, x1 * k, y1 * k)


# ---------------------------------------------------------------- raster

def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255 for i in (0, 2, 4))


def vertical_gradient(y0, top, y1, bottom):
    a, b = hex_rgb(top), hex_rgb(bottom)

    def paint(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))

    return paint


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def fill(self, shape, colour, alpha=1.0, softness=1.0):
        """Composites colour (hex or function of x, y) over the canvas inside shape."""
        sdf, (bx0, by0, bx1, by1) = shape
        paint = colour if callable(colour) else (lambda rgb: lambda x, y: rgb)(hex_rgb(colour))
        n = self.size
        for py in range(max(0, int(by0) - 2), min(n, int(by1) + 3)):
            for px in range(max(0, int(bx0) - 2), min(n, int(bx1) + 3)):
                x, y = px + 0.5, py + 0.5
                cover = max(0.0, min(1.0, 0.5 - sdf(x, y) / softness))
                if cover <= 0.0:
                    continue
                sa = cover * alpha
                r, g, b = paint(x, y)
                dst = self.px[py * n + px]
                da = dst[3]
                oa = sa + da * (1 - sa)
                for i, c in enumerate((r, g, b)):
                    dst[i] = (c * sa + dst[i] * da * (1 - sa)) / oa
                dst[3] = oa

    def rgba_bytes(self):
        return bytes(max(0, min(255, round(v * 255))) for p in self.px for v in p)


def png_bytes(canvas):
    n = canvas.size
    raw = canvas.rgba_bytes()
    rows = b"".join(b"\x00" + raw[y * n * 4:(y + 1) * n * 4] for y in range(n))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def dib_bytes(canvas):
    """A 32-bit BMP entry as icon and cursor files hold it: colour rows then the AND mask, bottom-up."""
    n = canvas.size
    raw = canvas.rgba_bytes()
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in range(n - 1, -1, -1):
        for x in range(n):
            r, g, b, a = raw[(y * n + x) * 4:(y * n + x) * 4 + 4]
            colour += bytes((b, g, r, a))
    stride = ((n + 31) // 32) * 4
    mask = bytearray()
    for y in range(n - 1, -1, -1):
        row = bytearray(stride)
        for x in range(n):
            if raw[(y * n + x) * 4 + 3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(colour) + bytes(mask)


def icon_container(kind, images):
    """kind 1 = icon, 2 = cursor; images are (canvas, hotspot or None)."""
    entries, blobs = b"", b""
    offset = 6 + 16 * len(images)
    for canvas, hotspot in images:
        blob = png_bytes(canvas) if canvas.size >= 256 else dib_bytes(canvas)
        dim = canvas.size % 256
        if kind == 2:
            field1, field2 = hotspot
        else:
            field1, field2 = 1, 32
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, field1, field2, len(blob), offset)
        blobs += blob
        offset += len(blob)
    return struct.pack("<HHH", 0, kind, len(images)) + entries + blobs


# ---------------------------------------------------------------- application icon

# Drawn on a 256-unit grid; small sizes get heavier strokes so they survive scaling.
TILE_TOP, TILE_BOTTOM = "#35a7bd", "#1f5f9e"
LETTER_ACCENT = "#ffd36b"


def icon_design(size):
    """Returns [(shape, colour, alpha)] in 256 units for one target size."""
    parts = [
        (round_rect(8, 8, 248, 248, 52), vertical_gradient(8, TILE_TOP, 248, TILE_BOTTOM), 1.0),
        # a faint sheen on the upper half gives the tile some depth without looking glossy
        (round_rect(14, 12, 242, 132, 46), "#ffffff", 0.07),
    ]
    if size <= 16:
        w = 30
        parts += [
            (stroke([(94, 58), (42, 128), (94, 198)], w), "#ffffff", 1.0),
            (stroke([(162, 58), (214, 128), (162, 198)], w), "#ffffff", 1.0),
        ]
        return parts
    if size <= 32:
        bw, lw = 24, 24
        parts += [
            (stroke([(70, 76), (30, 128), (70, 180)], bw), "#ffffff", 0.92),
            (stroke([(186, 76), (226, 128), (186, 180)], bw), "#ffffff", 0.92),
            (stroke([(94, 186), (128, 70), (162, 186)], lw), LETTER_ACCENT, 1.0),
            (stroke([(108, 148), (148, 148)], lw - 4), LETTER_ACCENT, 1.0),
        ]
        return parts
    bw = 17 if size <= 48 else 15
    lw = 15 if size <= 48 else 14
    parts += [
        (stroke([(60, 84), (26, 128), (60, 172)], bw), "#ffffff", 0.92),
        (stroke([(196, 84), (230, 128), (196, 172)], bw), "#ffffff", 0.92),
        # "A" then a single-storey "a": the same letter in both cases
        (stroke([(80, 180), (104, 80), (128, 180)], lw), LETTER_ACCENT, 1.0),
        (stroke([(89, 148), (119, 148)], lw - 2), LETTER_ACCENT, 1.0),
        (ring(155, 159, 17, lw - 1), LETTER_ACCENT, 1.0),
        (stroke([(172, 134), (172, 180)], lw - 1), LETTER_ACCENT, 1.0),
    ]
    return parts


def draw_icon(size):
    canvas = Canvas(size)
    k = size / 256
    for shape, colour, alpha in icon_design(size):
        sdf_colour = colour if not callable(colour) else (lambda f: lambda x, y: f(x / k, y / k))(colour)
        canvas.fill(scaled(shape, k), sdf_colour, alpha)
    return canvas


def icon_svg():
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
           '<defs><linearGradient id="tile" x1="0" y1="8" x2="0" y2="248" gradientUnits="userSpaceOnUse">'
           f'<stop offset="0" stop-color="{TILE_TOP}"/><stop offset="1" stop-color="{TILE_BOTTOM}"/>'
           '</linearGradient></defs>',
           '<rect x="8" y="8" width="240" height="240" rx="52" fill="url(#tile)"/>',
           '<rect x="14" y="12" width="228" height="120" rx="46" fill="#ffffff" fill-opacity="0.07"/>',
           '<g fill="none" stroke-linecap="round" stroke-linejoin="round">',
           '<path d="M60 84 L26 128 L60 172 M196 84 L230 128 L196 172" stroke="#ffffff" '
           'stroke-opacity="0.92" stroke-width="15"/>',
           f'<path d="M80 180 L104 80 L128 180" stroke="{LETTER_ACCENT}" stroke-width="14"/>',
           f'<path d="M89 148 L119 148" stroke="{LETTER_ACCENT}" stroke-width="12"/>',
           f'<circle cx="155" cy="159" r="17" stroke="{LETTER_ACCENT}" stroke-width="13"/>',
           f'<path d="M172 134 L172 180" stroke="{LETTER_ACCENT}" stroke-width="13"/>',
           '</g></svg>', '']
    return "\n".join(out)


# ---------------------------------------------------------------- pointers

OUTLINE = "#1b1f24"


def hand_shapes():
    """The pointing hand on the 32-pixel grid; the index fingertip is at (12, 1)."""
    index = stroke([(12.0, 3.2), (12.0, 16.0)], 4.4)
    middle = stroke([(16.3, 12.6), (16.3, 18.0)], 4.2)
    ring_finger = stroke([(20.5, 13.6), (20.5, 19.0)], 4.0)
    little = stroke([(24.4, 15.2), (24.4, 20.0)], 3.6)
    palm = polygon([(9.8, 15.5), (26.2, 16.5), (26.0, 24.0), (23.0, 29.0), (14.2, 29.0), (10.2, 25.0)])
    palm = grow(palm, 0.6)
    thumb = stroke([(11.2, 24.0), (6.6, 19.2), (5.2, 17.6)], 4.0)
    body = union(index, middle, ring_finger, little, palm, thumb)
    creases = [
        stroke([(14.25, 14.6), (14.25, 18.2)], 0.9),
        stroke([(18.45, 15.4), (18.45, 19.4)], 0.9),
        stroke([(22.5, 17.0), (22.5, 20.4)], 0.9),
        stroke([(10.4, 21.6), (11.6, 23.0)], 0.9),
    ]
    return body, creases


HAND_HOTSPOT = (12, 1)


def draw_hand():
    canvas = Canvas(32)
    body, creases = hand_shapes()
    canvas.fill(shift(grow(body, 1.3), 0.9, 1.1), "#000000", 0.22, softness=1.8)
    canvas.fill(grow(body, 1.05), OUTLINE)
    canvas.fill(body, vertical_gradient(2, "#ffffff", 30, "#e9eef3"))
    for crease in creases:
        canvas.fill(crease, "#5d6670", 0.9)
    return canvas


def draw_drag():
    canvas = Canvas(32)
    page = polygon([(4.5, 3.5), (16.5, 3.5), (22.5, 9.5), (22.5, 28.5), (4.5, 28.5)])
    canvas.fill(shift(grow(page, 1.0), 0.8, 1.0), "#000000", 0.18, softness=1.6)
    canvas.fill(grow(page, 1.0), "#2c5d86")
    canvas.fill(page, vertical_gradient(3, "#ffffff", 29, "#edf3f8"))
    fold = polygon([(16.5, 3.5), (22.5, 9.5), (16.5, 9.5)])
    canvas.fill(grow(fold, 0.5), "#2c5d86")
    canvas.fill(grow(fold, -0.4), "#cfe0ee")
    for y, x1 in ((13.5, 19.0), (17.0, 15.5), (20.5, 18.0), (24.0, 14.0)):
        canvas.fill(stroke([(8.0, y), (x1, y)], 1.6), "#6f8fa9")
    # the up/down arrow says "this entry moves within the list"
    arrow = union(stroke([(26.5, 9.0), (26.5, 25.0)], 2.4),
                  polygon([(22.4, 11.2), (26.5, 5.2), (30.6, 11.2)]),
                  polygon([(22.4, 22.8), (26.5, 28.8), (30.6, 22.8)]))
    canvas.fill(grow(arrow, 1.1), "#ffffff")
    canvas.fill(arrow, "#1f7fa8")
    return canvas


# ---------------------------------------------------------------- sample files

LEGACY_PAGE = """\
<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">
<HTML>
<HEAD>
<TITLE>Hollowmere Bakery - Weekly Bread List</TITLE>
<META NAME="description" CONTENT="What comes out of our ovens this week">
</HEAD>
<BODY BGCOLOR="#FFF8EE" TEXT="#3B2A1A" LINK="#8A4B16" VLINK="#6B3A11">
<CENTER>
<FONT FACE="Georgia, Times New Roman" SIZE="6" COLOR="#8A4B16"><B>Hollowmere Bakery</B></FONT><BR>
<FONT SIZE="2"><I>Baking on Mill Lane since the flood of '87</I></FONT>
</CENTER>
<HR WIDTH="80%" SIZE="1" NOSHADE>

<P>Good morning, neighbours! Below is <B>this week's</B> bread list. Loaves marked
with a star are baked on <U>Saturday only</U>, so come early or ask us to keep one aside.</P>

<TABLE BORDER="1" CELLPADDING="4" CELLSPACING="0" WIDTH="80%" ALIGN="CENTER">
<TR BGCOLOR="#F1DEC4">
  <TH ALIGN="LEFT">Loaf</TH><TH>Weight</TH><TH ALIGN="RIGHT">Price</TH>
</TR>
<TR>
  <TD>Country sourdough</TD><TD ALIGN="CENTER">800 g</TD><TD ALIGN="RIGHT">4.20</TD>
</TR>
<TR>
  <TD>Seeded rye *</TD><TD ALIGN="CENTER">750 g</TD><TD ALIGN="RIGHT">4.60</TD>
</TR>
<TR>
  <TD>Honey oat tin</TD><TD ALIGN="CENTER">600 g</TD><TD ALIGN="RIGHT">3.40</TD>
</TR>
<TR>
  <TD>Walnut and fig batard *</TD><TD ALIGN="CENTER">500 g</TD><TD ALIGN="RIGHT">5.10</TD>
</TR>
</TABLE>

<P><FONT COLOR="#A0522D"><B>New:</B></FONT> cardamom knots on Thursdays, while the
dough lasts. Ask Wren at the counter for a taste.</P>

<H3>Opening hours</H3>
<UL>
<LI>Tuesday to Friday: 7:00 - 15:00
<LI>Saturday: 6:30 - 13:00
<LI>Sunday and Monday: closed (the ovens need a rest too)
</UL>

<P ALIGN="CENTER"><A HREF="ORDERS.HTM">Order a birthday cake</A> |
<A HREF="MAILTO:hello@hollowmere.example">Write to us</A></P>
<HR WIDTH="80%" SIZE="1" NOSHADE>
<P ALIGN="CENTER"><FONT SIZE="1">Hollowmere Bakery, 4 Mill Lane. Page last updated on a Tuesday.</FONT></P>
</BODY>
</HTML>
"""

MODERN_PAGE = """\
<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Fernhollow Ramblers - Next walks</title>
  <!-- Colours match the printed autumn leaflet. -->
  <style>
    body { font-family: system-ui, sans-serif; margin: 2rem auto; max-width: 40rem; color: #233; }
    .walk { border-left: 4px solid #3a8f7b; padding: 0.5rem 1rem; margin: 1rem 0; }
    .full { opacity: 0.6; }
  </style>
</head>
<body>
  <header>
    <h1>Fernhollow Ramblers</h1>
    <p>A friendly club for unhurried walkers. Boots optional, flask recommended.</p>
  </header>

  <main>
    <section class="walk" data-places="12" data-booked="9">
      <h2>Heron Pools circuit</h2>
      <p>9 km, mostly flat. Meet at the old station car park, 9:30.</p>
    </section>
    <section class="walk" data-places="10" data-booked="10">
      <h2>Crookback Hill and the beech hangers</h2>
      <p>14 km with one steep climb; the view from the top is worth it.</p>
    </section>
    <section class="walk" data-places="8" data-booked="3">
      <h2>Evening stroll to the Lantern Inn</h2>
      <p>5 km, torches needed on the way back.</p>
    </section>
  </main>

  <footer><p>Questions? Find Tomasz by the noticeboard after any walk.</p></footer>

  <script>
    // Marks full walks and shows how many places are left on the others.
    for (const walk of document.querySelectorAll(".walk")) {
      const places = Number(walk.dataset.places);
      const booked = Number(walk.dataset.booked);
      const left = places - booked;
      const note = document.createElement("p");
      if (left <= 0) {
        walk.classList.add("full");
        note.textContent = "Fully booked - join the waiting list.";
      } else if (left < 3 && booked > 0) {
        note.textContent = "Only " + left + " places left!";
      } else {
        note.textContent = left + " places free.";
      }
      walk.append(note);
    }
    /* a walk with places >= 10 gets a second leader */
  </script>
</body>
</html>
"""

INTERNATIONAL_PAGE = """\
<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>Boulangerie Hollowmere – Bienvenue · Willkommen · Καλώς ήρθατε · Добро пожаловать · ようこそ</title>
</head>
<body>
<h1 title="Brot, pain, ψωμί, хлеб, パン">Hollowmere Bakery</h1>

<h2 lang="fr">Français</h2>
<p lang="fr">Notre pain au levain est pétri à la main chaque matin. Crème brûlée le vendredi, évidemment !</p>

<h2 lang="de">Deutsch</h2>
<p lang="de">Frische Brötchen ab 7 Uhr. Für größere Bestellungen bitte einen Tag vorher anrufen – danke schön!</p>

<h2 lang="el">Ελληνικά</h2>
<p lang="el">Το ψωμί μας ψήνεται σε πέτρινο φούρνο. Δοκιμάστε τα κουλουράκια με σουσάμι.</p>

<h2 lang="ru">Русский</h2>
<p lang="ru">Ржаной хлеб с тмином – по субботам. Приходите пораньше!</p>

<h2 lang="ja">日本語</h2>
<p lang="ja">毎朝、手ごねで焼き上げています。土曜日はライ麦パンがおすすめです。</p>

<p><img src="ofen.png" alt="Der Ofen – le four – ο φούρνος – печь – オーブン"></p>
<p><a href="menü.html" title="Speisekarte ▸ carte ▸ μενού">Menü ▸</a></p>
</body>
</html>
"""

UTF16_PAGE = """\
<HTML>
<HEAD><TITLE>Fernhollow Ramblers - Kit List</TITLE></HEAD>
<BODY>
<H1>What to bring on a club walk</H1>
<OL>
<LI>Waterproof jacket &ndash; the forecast is only a suggestion.
<LI>Water, at least one litre (more when it&rsquo;s warm).
<LI>Lunch and a snack for the 11 o&rsquo;clock stop.
<LI>Map of the area &#x2014; our leaders carry one, but it&rsquo;s good practice.
<LI>Small first-aid kit and blister plasters.
</OL>
<P>Saved as UTF-16 by our secretary&rsquo;s old editor &mdash; caf&eacute; stops welcome: caf\u00e9 \u2615.</P>
</BODY>
</HTML>
"""

NOTES_TXT = """\
Notes for the bakery website, Mill Lane
=======================================

- Change the <B> tags on the bread list to <strong> some day.
- The opening hours go in a <ul> list; Saturday closes at 13:00.
- Wren wants the cake order form at <a href="orders.htm">orders</a>.
- Reminder: Orvalune treats everything between "<" and ">" as a tag, so in
  "3 < 5 and 10 > 7" the word "and" changes case too. Keep comparisons out of
  the pages we convert, or check them afterwards.
- Photos: <IMG SRC="loaves.jpg" ALT="Fresh loaves on the cooling rack">
"""


def text_bytes(text, crlf=True):
    return text.replace("\n", "\r\n" if crlf else "\n")


def write_samples():
    folder = os.path.join(ASSETS, "Samples")
    os.makedirs(folder, exist_ok=True)
    files = {
        "legacy-page.HTM": text_bytes(LEGACY_PAGE).encode("ascii"),
        "modern-page.html": text_bytes(MODERN_PAGE, crlf=False).encode("ascii"),
        "international.html": text_bytes(INTERNATIONAL_PAGE, crlf=False).encode("utf-8"),
        # BOM FF FE, then little-endian code units
        "utf16-page.htm": b"\xff\xfe" + text_bytes(UTF16_PAGE).encode("utf-16-le"),
        "notes.txt": text_bytes(NOTES_TXT).encode("ascii"),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# ---------------------------------------------------------------- main

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    icons = {size: draw_icon(size) for size in (16, 32, 48, 256)}
    write(os.path.join(ASSETS, "orvalune.ico"), icon_container(1, [(icons[s], None) for s in (16, 32, 48, 256)]))
    write(os.path.join(ASSETS, "orvalune.png"), png_bytes(icons[256]))
    write(os.path.join(ASSETS, "orvalune.svg"), icon_svg().encode("ascii"))
    write(os.path.join(ASSETS, "HAND-M.CUR"), icon_container(2, [(draw_hand(), HAND_HOTSPOT)]))
    write(os.path.join(ASSETS, "drag.ico"), icon_container(1, [(draw_drag(), None)]))
    write_samples()


if __name__ == "__main__":
    main()
