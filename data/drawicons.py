#!/usr/bin/env python3
"""Draws the place-mark icons of the program's icon pool (data/ombrix/icon).

Simple shapes on a white ground (white is the pool icons' transparent colour),
16 x 16 pixels, edges smoothed by 4 x 4 supersampling. Run it again after a
change and commit the PNG files it writes."""
import math
import os

from pngwrite import write_png

SIZE = 16
SUB = 4  # samples per pixel along each axis


def png(path, pixels):
    """Writes 8-bit RGB rows as a PNG file."""
    write_png(path, SIZE, SIZE, pixels, alpha=False)


def render(layers):
    """layers: (inside(x, y) -> bool, (r, g, b)) drawn in order over white."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = (255, 255, 255)
                    for inside, c in layers:
                        if inside(x, y):
                            colour = c
                    for i in range(3):
                        acc[i] += colour[i]
            n = SUB * SUB
            px_colour = tuple(round(a / n) for a in acc)
            # A smoothed edge pixel that rounds to pure white would vanish
            # with the colour key; keep it just off white.
            if px_colour == (255, 255, 255) and any(a != 255 * n for a in acc):
                px_colour = (254, 254, 254)
            row.append(px_colour)
        rows.append(row)
    return rows


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def star_points(cx, cy, outer, inner, n=5):
    pts = []
    for k in range(2 * n):
        r = outer if k % 2 == 0 else inner
        a = -math.pi / 2 + k * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


DARK = (40, 40, 40)
ICONS = {
    "Pin": [
        (polygon([(4.2, 7), (11.8, 7), (8, 15.5)]), (200, 30, 30)),
        (circle(8, 6, 4.6), (200, 30, 30)),
        (circle(8, 6, 1.8), (255, 235, 235)),
    ],
    "Flag": [
        (rect(3, 1.5, 4.5, 15), DARK),
        (polygon([(4.5, 2), (13.5, 4.5), (4.5, 8.5)]), (30, 150, 50)),
    ],
    "Star": [
        (polygon(star_points(8, 8.6, 7.4, 3.0)), (150, 110, 0)),
        (polygon(star_points(8, 8.6, 5.8, 2.3)), (245, 190, 20)),
    ],
    "Dot": [
        (circle(8, 8, 6.5), (20, 60, 160)),
        (circle(8, 8, 5.0), (50, 120, 230)),
    ],
    "Square": [
        (rect(2, 2, 14, 14), (90, 40, 120)),
        (rect(3.5, 3.5, 12.5, 12.5), (160, 90, 210)),
    ],
    "Triangle": [
        (polygon([(8, 1.5), (15, 14.5), (1, 14.5)]), (180, 90, 0)),
        (polygon([(8, 4.5), (12.6, 13), (3.4, 13)]), (250, 150, 30)),
    ],
    "Cross": [
        (rect(6, 1.5, 10, 14.5), (190, 20, 20)),
        (rect(1.5, 6, 14.5, 10), (190, 20, 20)),
    ],
    # Place marks the user adds on the web map.
    "user_create": [
        (circle(8, 8, 7), (20, 110, 40)),
        (circle(8, 8, 5.6), (40, 170, 70)),
        (rect(7, 3.5, 9, 12.5), (250, 250, 250)),
        (rect(3.5, 7, 12.5, 9), (250, 250, 250)),
    ],
    # Destinations.
    "destination": [
        (circle(8, 8, 7), (190, 20, 20)),
        (circle(8, 8, 5), (250, 250, 250)),
        (circle(8, 8, 3), (190, 20, 20)),
        (circle(8, 8, 1.2), (250, 250, 250)),
    ],
    # Place marks of photos bound to a track.
    "camera": [
        (rect(5, 2.5, 11, 5), DARK),
        (rect(1, 4, 15, 13.5), DARK),
        (rect(2, 5, 14, 12.5), (110, 110, 120)),
        (rect(11.5, 5.8, 13.2, 7.2), (250, 220, 90)),
        (circle(8, 8.8, 3.6), DARK),
        (circle(8, 8.8, 2.5), (70, 140, 220)),
        (circle(7.2, 8.0, 0.9), (220, 240, 255)),
    ],
    # Place marks of media files (sound, video) bound to a track.
    "media": [
        (circle(5, 12.3, 3), (120, 40, 160)),
        (rect(6.8, 2, 8.6, 12.3), (120, 40, 160)),
        (polygon([(6.8, 1.5), (13.5, 4.5), (13.5, 8), (8.6, 5.8)]), (120, 40, 160)),
    ],
    # Points the logger's button pushed into the log.
    "push_to_log": [
        (rect(2, 12.5, 14, 15), DARK),
        (rect(6.5, 1.5, 9.5, 7.5), (30, 90, 200)),
        (polygon([(3, 7), (13, 7), (8, 12)]), (30, 90, 200)),
    ],
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ombrix", "icon")
    os.makedirs(out, exist_ok=True)
    for name, layers in ICONS.items():
        png(os.path.join(out, name + ".png"), render(layers))


if __name__ == "__main__":
    main()
