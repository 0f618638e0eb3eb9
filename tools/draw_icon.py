#!/usr/bin/env python3
"""Draws the application icon (an orange speech bubble holding a white "V") and writes icon.png,
icon.ico and icon.icns, using only the Python standard library so that the art is reproducible.

Usage: tools/draw_icon.py OUTPUT_FOLDER   (the repository keeps the results in icons/)

The shapes are described in the coordinates of the 512 x 512 master, where pixel (x, y) covers the
square [x, x + 1) x [y, y + 1). Every size is rendered from the same shapes, so the small icons are drawn
crisply rather than scaled down. Edges are anti-aliased by 8 x 8 supersampling; pixels far from any edge
are decided by signed distances alone, which keeps the script fast.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

MASTER = 512
ORANGE = (0xF0, 0x91, 0x35)
WHITE = (0xFF, 0xFF, 0xFF)

# The bubble's body: a rounded rectangle. Its left, top and right edges bound the drawn area.
BODY_LEFT, BODY_TOP, BODY_RIGHT, BODY_BOTTOM = 33.0, 46.0, 479.0, 406.0
BODY_RADIUS = 84.0

# The tail: two base points inside the body, joined by tangents to a small round tip whose lowest point
# is the drawn area's bottom edge (y = 466, so the last drawn row is 465).
TAIL_BASE_LEFT = (104.0, 380.0)
TAIL_BASE_RIGHT = (222.0, 380.0)
TAIL_TIP_RADIUS = 15.0
TAIL_TIP_CENTRE = (86.0, 466.0 - TAIL_TIP_RADIUS)

# The "V": two strokes with round ends meeting at the bottom.
V_HALF_WIDTH = 31.0
V_STROKES = (((168.0, 136.0), (256.0, 314.0)), ((344.0, 136.0), (256.0, 314.0)))

# The drawn area the master must have (inclusive pixel bounds), checked after drawing.
EXPECTED_BOUNDS = (33, 46, 478, 465)

SUBSAMPLES = 8


def rounded_rect_distance(x, y, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    hx, hy = (right - left) / 2.0 - radius, (bottom - top) / 2.0 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def tangent_point(point, centre, radius, side):
    """The point where a line from `point` touches the circle; side +1 or -1 picks one of the two."""
    px, py = point
    cx, cy = centre
    d = math.hypot(px - cx, py - cy)
    base = math.atan2(py - cy, px - cx)
    angle = base + side * math.acos(radius / d)
    return (cx + radius * math.cos(angle), cy + radius * math.sin(angle))


def polygon_distance(x, y, points):
    """Signed distance to a simple polygon: negative inside."""
    distance = min(segment_distance(x, y, points[i], points[(i + 1) % len(points)]) for i in range(len(points)))
    inside = False
    for i in range(len(points)):
        (x1, y1), (x2, y2) = points[i], points[(i + 1) % len(points)]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return -distance if inside else distance


def tail_polygon():
    # The left base point takes the tangent on the outer (left) side of the tip, the right one on its
    # right side, so the tail's sides run smoothly into the round tip.
    left_touch = tangent_point(TAIL_BASE_LEFT, TAIL_TIP_CENTRE, TAIL_TIP_RADIUS, -1)
    right_touch = tangent_point(TAIL_BASE_RIGHT, TAIL_TIP_CENTRE, TAIL_TIP_RADIUS, +1)
    return [TAIL_BASE_LEFT, TAIL_BASE_RIGHT, right_touch, TAIL_TIP_CENTRE, left_touch]


TAIL = tail_polygon()


def bubble_distance(x, y):
    body = rounded_rect_distance(x, y, BODY_LEFT, BODY_TOP, BODY_RIGHT, BODY_BOTTOM, BODY_RADIUS)
    tail = polygon_distance(x, y, TAIL)
    tip = math.hypot(x - TAIL_TIP_CENTRE[0], y - TAIL_TIP_CENTRE[1]) - TAIL_TIP_RADIUS
    return min(body, tail, tip)


def mark_distance(x, y):
    return min(segment_distance(x, y, a, b) for a, b in V_STROKES) - V_HALF_WIDTH


def coverage(distance_of, x0, y0, scale):
    """Fraction of the pixel at (x0, y0) of an image `scale` times the master that the shape covers."""
    # Half the pixel's diagonal in master units: beyond it the pixel is wholly inside or outside. The
    # union's distance is exact outside and a lower bound of the depth inside, so the test is safe.
    reach = 0.75 / scale
    centre = distance_of((x0 + 0.5) / scale, (y0 + 0.5) / scale)
    if centre >= reach:
        return 0.0
    if centre <= -reach:
        return 1.0
    hits = 0
    for j in range(SUBSAMPLES):
        y = (y0 + (j + 0.5) / SUBSAMPLES) / scale
        for i in range(SUBSAMPLES):
            x = (x0 + (i + 0.5) / SUBSAMPLES) / scale
            if distance_of(x, y) <= 0.0:
                hits += 1
    return hits / (SUBSAMPLES * SUBSAMPLES)


def render(size):
    """Straight-alpha RGBA rows, top row first."""
    scale = size / MASTER
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            bubble = coverage(bubble_distance, x, y, scale)
            if bubble == 0.0:
                row += b"\0\0\0\0"
                continue
            # The mark lies wholly inside the bubble, so its coverage is a share of the bubble's.
            mark = min(coverage(mark_distance, x, y, scale), bubble)
            rgb = [round((o * (bubble - mark) + w * mark) / bubble) for o, w in zip(ORANGE, WHITE)]
            row += bytes(rgb + [round(bubble * 255)])
        rows.append(bytes(row))
    return rows


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(rows):
    height, width = len(rows), len(rows[0]) // 4
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def encode_ico(pngs):
    """An ICO file whose images are stored as PNG, smallest first."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    directory, images = b"", b""
    for size, data in pngs:
        side = 0 if size >= 256 else size  # 0 stands for 256 in an ICO directory
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(images))
        images += data
    return header + directory + images


def encode_icns(elements):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in elements)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def drawn_bounds(rows):
    xs, ys = [], []
    for y, row in enumerate(rows):
        for x in range(len(row) // 4):
            if row[4 * x + 3] != 0:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_icon.py OUTPUT_FOLDER")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)

    master = render(MASTER)
    bounds = drawn_bounds(master)
    if bounds != EXPECTED_BOUNDS:
        sys.exit(f"draw_icon.py: drawn area {bounds}, expected {EXPECTED_BOUNDS}")

    pngs = {MASTER: encode_png(master)}
    for size in (16, 32, 48, 64, 128, 256):
        pngs[size] = encode_png(render(size))

    (out / "icon.png").write_bytes(pngs[MASTER])
    (out / "icon.ico").write_bytes(encode_ico([(s, pngs[s]) for s in (16, 32, 48, 64, 128, 256)]))
    # ic07, ic08 and ic09 hold 128, 256 and 512 pixel PNG images.
    (out / "icon.icns").write_bytes(encode_icns([(b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[MASTER])]))


if __name__ == "__main__":
    main()
