#!/usr/bin/env python3
"""Draws Mirvak's icon: a shaded cube cut into triangles, on a dark rounded
square, with a play badge. Writes dist/icons/mirvak.svg and the PNG sizes of
the hicolor theme (dist/icons/NxN/mirvak.png), all from the same shapes.

    python3 tools/make_icon.py               # regenerate dist/icons/
    python3 tools/make_icon.py --check       # exit 1 when dist/icons/ differs

PNGs are compared by their pixels, not their bytes: another zlib may deflate
the same pixels differently. Only the Python standard library is used.
"""
import argparse
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
SUBSAMPLES = 4  # per pixel and axis

# The shapes, in a unit square with y growing downwards, painted in order.
BACK_TOP, BACK_BOTTOM = (0x2B, 0x45, 0x73), (0x12, 0x1A, 0x2E)
INSET, RADIUS = 0.04, 0.18
TOP, UL, CEN, UR = (0.47, 0.13), (0.18, 0.30), (0.47, 0.47), (0.76, 0.30)
LL, BOT, LR = (0.18, 0.64), (0.47, 0.81), (0.76, 0.64)
FACES = [
    ([TOP, UR, CEN, UL], (0xFF, 0xD1, 0x66)),  # lit from above
    ([UL, CEN, BOT, LL], (0xF0, 0x8A, 0x24)),
    ([CEN, UR, LR, BOT], (0xB3, 0x4A, 0x12)),
]
# One diagonal per face: each face drawn as the two triangles it is made of.
EDGE_WIDTH = 0.014
EDGES = [(UL, UR, (0xE0, 0xA8, 0x3C)), (CEN, LL, (0xC8, 0x6A, 0x18)), (CEN, LR, (0x8A, 0x36, 0x0C))]
BADGE_CENTRE, BADGE_RADIUS, BADGE_RING = (0.74, 0.74), 0.17, 0.025
BADGE_COLOUR, RING_COLOUR, PLAY_COLOUR = (0x12, 0x1A, 0x2E), (0xFF, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF)
PLAY = [(0.695, 0.665), (0.695, 0.815), (0.815, 0.74)]


def edge_quad(a, b, width):
    """The thin rectangle along a segment, as a convex polygon."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = (dx * dx + dy * dy) ** 0.5
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return [(a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny), (b[0] - nx, b[1] - ny), (a[0] - nx, a[1] - ny)]


def polygon_span(points, y):
    """The x range of a convex polygon on the line y, or None."""
    xs = []
    n = len(points)
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        if (y0 <= y < y1) or (y1 <= y < y0):
            xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    return (min(xs), max(xs)) if len(xs) >= 2 else None


def circle_span(centre, radius, y):
    d = y - centre[1]
    if abs(d) >= radius:
        return None
    half = (radius * radius - d * d) ** 0.5
    return centre[0] - half, centre[0] + half


def rounded_square_span(y):
    lo, hi = INSET, 1.0 - INSET
    if not lo <= y < hi:
        return None
    corner_y = lo + RADIUS if y < lo + RADIUS else hi - RADIUS if y > hi - RADIUS else None
    if corner_y is None:
        return lo, hi
    d = y - corner_y
    cut = RADIUS - (RADIUS * RADIUS - d * d) ** 0.5
    return lo + cut, hi - cut


def background(y):
    t = min(max((y - INSET) / (1 - 2 * INSET), 0.0), 1.0)
    return tuple(round(a + (b - a) * t) for a, b in zip(BACK_TOP, BACK_BOTTOM))


def spans(y):
    """(span, colour) in painting order for the sample line y."""
    out = [(rounded_square_span(y), background(y))]
    out += [(polygon_span(points, y), colour) for points, colour in FACES]
    out += [(polygon_span(edge_quad(a, b, EDGE_WIDTH), y), colour) for a, b, colour in EDGES]
    out.append((circle_span(BADGE_CENTRE, BADGE_RADIUS, y), RING_COLOUR))
    out.append((circle_span(BADGE_CENTRE, BADGE_RADIUS - BADGE_RING, y), BADGE_COLOUR))
    out.append((polygon_span(PLAY, y), PLAY_COLOUR))
    return out


def render(size):
    """RGBA rows, each a bytes object: SUBSAMPLES² samples averaged per pixel."""
    n = size * SUBSAMPLES
    rows = []
    for py in range(size):
        sums = [[0, 0, 0, 0] for _ in range(size)]
        for sy in range(SUBSAMPLES):
            y = (py * SUBSAMPLES + sy + 0.5) / n
            line = [None] * n
            for span, colour in spans(y):
                if span is None:
                    continue
                a = max(0, int(span[0] * n - 0.5) + 1)  # samples whose centre lies inside
                b = min(n, int(span[1] * n - 0.5) + 1)
                if b > a:
                    line[a:b] = [colour] * (b - a)
            for sx, colour in enumerate(line):
                if colour is not None:
                    s = sums[sx // SUBSAMPLES]
                    s[0] += colour[0]
                    s[1] += colour[1]
                    s[2] += colour[2]
                    s[3] += 255
        count = SUBSAMPLES * SUBSAMPLES
        row = bytearray()
        for r, g, b, a in sums:
            if a == 0:
                row += b"\0\0\0\0"
            else:  # colour averaged over the covered samples, alpha over all
                k = a // 255
                row += bytes((round(r / k), round(g / k), round(b / k), round(a / count)))
        rows.append(bytes(row))
    return rows


def png_bytes(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_pixels(data):
    """The rows of a PNG written by png_bytes (RGBA, filter none): for --check."""
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width = struct.unpack(">I", body[:4])[0]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + width * 4
    return [raw[i + 1:i + stride] for i in range(0, len(raw), stride)]


def svg_text():
    def points(ps):
        return " ".join(f"{x * 256:.2f},{y * 256:.2f}" for x, y in ps)

    def hexc(c):
        return "#%02x%02x%02x" % c
    s = 256
    inset, radius = INSET * s, RADIUS * s
    lines = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        "  <title>Mirvak</title>",
        '  <defs><linearGradient id="back" x1="0" y1="0" x2="0" y2="1">'
        f'<stop offset="0" stop-color="{hexc(BACK_TOP)}"/><stop offset="1" stop-color="{hexc(BACK_BOTTOM)}"/>'
        "</linearGradient></defs>",
        f'  <rect x="{inset:.2f}" y="{inset:.2f}" width="{s - 2 * inset:.2f}" height="{s - 2 * inset:.2f}" '
        f'rx="{radius:.2f}" fill="url(#back)"/>',
    ]
    for ps, colour in FACES:
        lines.append(f'  <polygon points="{points(ps)}" fill="{hexc(colour)}"/>')
    for a, b, colour in EDGES:
        lines.append(f'  <polygon points="{points(edge_quad(a, b, EDGE_WIDTH))}" fill="{hexc(colour)}"/>')
    cx, cy = BADGE_CENTRE[0] * s, BADGE_CENTRE[1] * s
    lines.append(f'  <circle cx="{cx:.2f}" cy="{cy:.2f}" r="{BADGE_RADIUS * s:.2f}" fill="{hexc(RING_COLOUR)}"/>')
    lines.append(f'  <circle cx="{cx:.2f}" cy="{cy:.2f}" r="{(BADGE_RADIUS - BADGE_RING) * s:.2f}" '
                 f'fill="{hexc(BADGE_COLOUR)}"/>')
    lines.append(f'  <polygon points="{points(PLAY)}" fill="{hexc(PLAY_COLOUR)}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(root, "dist", "icons"), help="folder to write (or check)")
    parser.add_argument("--check", action="store_true", help="compare with the folder instead of writing")
    args = parser.parse_args()
    files = {"mirvak.svg": ("svg", svg_text().encode())}
    for size in SIZES:
        files[f"{size}x{size}/mirvak.png"] = ("png", render(size), size)
    status = 0
    for name, made in files.items():
        path = os.path.join(args.out, name)
        if args.check:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                print(f"missing: {path} (run tools/make_icon.py and commit)")
                status = 1
                continue
            same = data == made[1] if made[0] == "svg" else png_pixels(data) == made[1]
            if not same:
                print(f"differs from the generator's output: {path} (run tools/make_icon.py and commit)")
                status = 1
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(made[1] if made[0] == "svg" else png_bytes(made[1], made[2]))
    if args.check and status == 0:
        print(f"{args.out} matches tools/make_icon.py")
    return status


if __name__ == "__main__":
    sys.exit(main())
