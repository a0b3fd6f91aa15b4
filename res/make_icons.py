#!/usr/bin/env python3
"""Draws the program's icons and writes them as .ico files.

Every icon uses 4 bits per pixel (the 16-colour palette below) with a 1-bit
transparency mask:
  step_none.ico     16x16, every pixel transparent
  step_success.ico  16x16, green check mark
  step_failure.ico  16x16, red cross
  app.ico           16x16, 32x32 and 48x48: a blue disc with a white
                    downward arrow (fetching the update) over a green bar

Usage: make_icons.py OUTDIR
"""
import math
import os
import struct
import sys

# The 16-colour palette (RGB); index 0 is also the colour behind the mask.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, DARK_GREEN, GREY, WHITE = 0, 1, 2, 8, 15
RED, GREEN, BLUE, NAVY = 9, 10, 12, 4
TRANSPARENT = None


def seg_dist(px, py, ax, ay, bx, by):
    """Distance from point p to the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def draw(size, painter):
    """Runs painter(x, y) at every pixel centre, in units of the icon's size
    (0..1), top row first. It returns a palette index or TRANSPARENT."""
    rows = []
    for y in range(size):
        rows.append([painter((x + 0.5) / size, (y + 0.5) / size) for x in range(size)])
    return rows


def blank(x, y):
    return TRANSPARENT


def check_mark(x, y):
    d = min(seg_dist(x, y, 0.16, 0.52, 0.40, 0.78), seg_dist(x, y, 0.40, 0.78, 0.86, 0.22))
    if d < 0.085:
        return GREEN
    if d < 0.14:
        return DARK_GREEN
    return TRANSPARENT


def cross(x, y):
    d = min(seg_dist(x, y, 0.20, 0.20, 0.80, 0.80), seg_dist(x, y, 0.80, 0.20, 0.20, 0.80))
    if d < 0.085:
        return RED
    if d < 0.14:
        return DARK_RED
    return TRANSPARENT


def app_icon(x, y):
    r = math.hypot(x - 0.5, y - 0.5)
    if r > 0.48:
        return TRANSPARENT
    if r > 0.43:
        return NAVY
    # A downward arrow: shaft and head.
    if abs(x - 0.5) < 0.07 and 0.16 < y < 0.55:
        return WHITE
    if 0.45 <= y < 0.70 and abs(x - 0.5) < (0.70 - y) * 1.0:
        return WHITE
    if 0.72 < y < 0.80 and abs(x - 0.5) < 0.26:
        return GREEN
    return BLUE


def bitmap_entry(rows):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and 1-bit mask rows
    (both bottom-up, each row padded to 4 bytes)."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    colour = b''
    mask = b''
    for row in reversed(rows):
        nibbles = [BLACK if p is TRANSPARENT else p for p in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += line + b'\0' * (-len(line) % 4)
        bits = 0
        line = b''
        for i, p in enumerate(row):
            bits = (bits << 1) | (1 if p is TRANSPARENT else 0)
            if i % 8 == 7:
                line += bytes([bits])
                bits = 0
        mask += line + b'\0' * (-len(line) % 4)
    return header + palette + colour + mask


def write_ico(path, images):
    entries = [bitmap_entry(rows) for rows in images]
    out = struct.pack('<HHH', 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for rows, data in zip(images, entries):
        size = len(rows)
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(entries)
    with open(path, 'wb') as f:
        f.write(out)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(outdir, exist_ok=True)
    write_ico(os.path.join(outdir, 'step_none.ico'), [draw(16, blank)])
    write_ico(os.path.join(outdir, 'step_success.ico'), [draw(16, check_mark)])
    write_ico(os.path.join(outdir, 'step_failure.ico'), [draw(16, cross)])
    write_ico(os.path.join(outdir, 'app.ico'), [draw(s, app_icon) for s in (16, 32, 48)])


if __name__ == '__main__':
    main()
