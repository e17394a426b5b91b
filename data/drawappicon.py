#!/usr/bin/env python3
"""Draws the program's icon for the hicolor theme (data/icons/hicolor).

A rounded blue square with a light track winding over it and a red place
mark at its end, in the sizes desktops ask for, with an alpha channel and
edges smoothed by 4 x 4 supersampling. Run it again after a change and
commit the PNG files it writes."""
import math
import os

from pngwrite import write_png

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SUB = 4


def png(path, size, pixels):
    """Writes 8-bit RGBA rows as a PNG file."""
    write_png(path, size, size, pixels, alpha=True)


def rounded_square(x, y):
    r = 0.18
    cx = min(max(x, r + 0.04), 0.96 - r)
    cy = min(max(y, r + 0.04), 0.96 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


TRACK = [(0.16, 0.78), (0.30, 0.62), (0.26, 0.46), (0.42, 0.38), (0.56, 0.52), (0.70, 0.44),
         (0.66, 0.30)]


def near_track(x, y, width):
    for (ax, ay), (bx, by) in zip(TRACK, TRACK[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - ax - t * dx, y - ay - t * dy) <= width:
            return True
    return False


def pin(x, y):
    """A place mark whose point sits at the track's end."""
    px, py = TRACK[-1]
    head = (px, py - 0.13)
    if math.hypot(x - head[0], y - head[1]) <= 0.09:
        return True
    # The point: a triangle from the head's sides down to the track's end.
    if head[1] <= y <= py:
        half = 0.075 * (py - y) / (py - head[1])
        return abs(x - px) <= half
    return False


def pin_hole(x, y):
    px, py = TRACK[-1]
    return math.hypot(x - px, y - py + 0.13) <= 0.035


def colour(x, y, size):
    """RGBA of one sample point in the unit square."""
    if not rounded_square(x, y):
        return None
    # Top-to-bottom blue.
    t = y
    c = (int(40 + 30 * (1 - t)), int(110 + 50 * (1 - t)), int(190 + 40 * (1 - t)))
    width = 0.045 if size >= 32 else 0.07
    if near_track(x, y, width):
        c = (250, 246, 226)
    if pin(x, y):
        c = (214, 48, 49)
        if size >= 24 and pin_hole(x, y):
            c = (255, 255, 255)
    return c


def render(size):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = colour((px + (sx + 0.5) / SUB) / size, (py + (sy + 0.5) / SUB) / size, size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row.append(tuple(round(a / hits) for a in acc) + (round(255 * hits / SUB ** 2),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def main():
    base = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons", "hicolor")
    for size in SIZES:
        folder = os.path.join(base, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        png(os.path.join(folder, "ombrix.png"), size, render(size))


if __name__ == "__main__":
    main()
