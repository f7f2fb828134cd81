#!/usr/bin/env python3
"""Draws the filter window's icons (toolbar tools, zoom, split modes, help,
upload, pane arrows, batch buttons, the preset box's disclosure and manage
buttons) as PNG files into
platform/resources/icons/. Plain Python: shapes are sampled 4 x 4 per pixel
and written with zlib, so the pictures can be redrawn on any machine."""

import math
import os
import struct
import sys
import zlib

SUB = 4  # samples per pixel along each axis


class Canvas:
    def __init__(self, size):
        self.w, self.h = size
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * self.w for _ in range(self.h)]

    def fill(self, inside, colour):
        """Paints colour where inside(x, y) holds, x and y in pixels."""
        r, g, b, a = colour
        for py in range(self.h):
            for px in range(self.w):
                hits = 0
                for sy in range(SUB):
                    for sx in range(SUB):
                        if inside(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB):
                            hits += 1
                if not hits:
                    continue
                cov = a / 255.0 * hits / (SUB * SUB)
                dr, dg, db, da = self.px[py][px]
                out_a = cov + da * (1 - cov)
                if out_a <= 0:
                    continue
                mix = lambda s, d: (s * cov + d * da * (1 - cov)) / out_a
                self.px[py][px] = (mix(r, dr), mix(g, dg), mix(b, db), out_a)

    # Shapes -------------------------------------------------------------
    def rect(self, x0, y0, x1, y1, colour):
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, colour)

    def frame(self, x0, y0, x1, y1, width, colour):
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1 and not
                  (x0 + width <= x < x1 - width and y0 + width <= y < y1 - width), colour)

    def disc(self, cx, cy, radius, colour):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2, colour)

    def ring(self, cx, cy, radius, width, colour):
        self.fill(lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        def inside(x, y):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
        self.fill(inside, colour)

    def arc(self, cx, cy, radius, width, start, end, colour):
        """Degrees, counter-clockwise from east, y pointing down."""
        def inside(x, y):
            if abs(math.hypot(x - cx, y - cy) - radius) > width / 2:
                return False
            angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
            return (angle - start) % 360 <= (end - start) % 360
        self.fill(inside, colour)

    def polygon(self, points, colour):
        def inside(x, y):
            result = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        self.fill(inside, colour)

    # Output -------------------------------------------------------------
    def save(self, path):
        raw = b""
        for row in self.px:
            raw += b"\0" + bytes(
                v for r, g, b, a in row
                for v in (round(r), round(g), round(b), round(a * 255)))
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


GREY = (72, 72, 72, 255)
LIGHT = (150, 150, 150, 255)
BLUE = (30, 110, 200, 255)
WHITE = (255, 255, 255, 255)
PANEL = (232, 232, 232, 255)


def hand(c, ink):
    # Four fingers, the thumb and the palm of an open hand.
    for x, top in ((8.5, 4.5), (11.5, 3), (14.5, 3.5), (17.5, 6)):
        c.line(x, top, x, 13, 2.6, ink)
    c.line(5, 11, 8.5, 15.5, 2.6, ink)
    c.polygon([(7.2, 12), (18.8, 12), (18.5, 16), (15.5, 21), (10, 21), (7.2, 16.5)], ink)


def magnifier(c, ink, sign=None):
    c.ring(10, 10, 6, 2.2, ink)
    c.line(14.5, 14.5, 20.5, 20.5, 3.2, ink)
    if sign:
        c.line(7, 10, 13, 10, 1.8, ink)
        if sign == "+":
            c.line(10, 7, 10, 13, 1.8, ink)


def adjustment(c, ink):
    # Crop marks: two corners reaching past each other.
    c.line(7, 3, 7, 17, 2.2, ink)
    c.line(7, 17, 21, 17, 2.2, ink)
    c.line(3, 7, 17, 7, 2.2, ink)
    c.line(17, 7, 17, 21, 2.2, ink)


# The half of the preview in which each split mode shows the photo as it was
# before processing; the box lists the modes in this order (0 to 4: off,
# top, left, bottom, right). The icon shades that half and draws the cut
# between the halves where the preview draws it.
BEFORE_HALF = {
    "none": None,
    "horizontal_AB": "top",
    "vertical_BA": "left",
    "horizontal_BA": "bottom",
    "vertical_AB": "right",
}


def split(c, mode):
    c.rect(3, 5, 21, 19, PANEL)
    half = BEFORE_HALF[mode]
    if half == "top":
        c.rect(3, 5, 21, 12, LIGHT)
    elif half == "bottom":
        c.rect(3, 12, 21, 19, LIGHT)
    elif half == "left":
        c.rect(3, 5, 12, 19, LIGHT)
    elif half == "right":
        c.rect(12, 5, 21, 19, LIGHT)
    if half in ("top", "bottom"):
        c.line(4.2, 12, 19.8, 12, 1.2, GREY)
    elif half in ("left", "right"):
        c.line(12, 6.2, 12, 17.8, 1.2, GREY)
    c.frame(3, 5, 21, 19, 1.2, GREY)


def upload(c, active):
    c.disc(8, 12, 4.2, (0, 99, 220, 255) if active else LIGHT)
    c.disc(16.5, 12, 4.2, (255, 0, 132, 255) if active else GREY)


def help_mark(c, ink):
    c.ring(12, 12, 9.5, 1.8, ink)
    c.arc(12, 9.5, 3.3, 2.2, 330, 200, ink)
    c.line(14.6, 11.6, 12, 13.5, 2.2, ink)
    c.line(12, 13.5, 12, 15, 2.2, ink)
    c.disc(12, 18, 1.3, ink)


def triangle(c, direction, size, ink, margin):
    lo, hi, mid = margin, size - margin, size / 2
    points = {
        "L": [(hi, lo), (hi, hi), (lo, mid)],
        "R": [(lo, lo), (lo, hi), (hi, mid)],
        "U": [(lo, hi), (hi, hi), (mid, lo)],
        "D": [(lo, lo), (hi, lo), (mid, hi)],
    }[direction]
    c.polygon(points, ink)


def select_all(c):
    for x in (3, 9.5):
        for y in (3, 9.5):
            c.rect(x, y, x + 4.5, y + 4.5, GREY)


def manage_preset(c):
    """Three list lines and a pencil: the preset box's manage menu."""
    for y, length in ((2, 9), (7, 7), (12, 5)):
        c.rect(1, y, 1 + length, y + 2, GREY)
    c.polygon([(13.5, 5), (15.5, 7), (9.5, 13), (7, 14), (7.5, 11.5)], BLUE)


def main(folder):
    def draw(name, size, painter):
        c = Canvas(size)
        painter(c)
        c.save(os.path.join(folder, name))

    for state, ink in (("normal", GREY), ("active", BLUE)):
        draw("hand_24_%s.png" % state, (24, 24), lambda c: hand(c, ink))
        draw("magnifying_glass_24_%s.png" % state, (24, 24), lambda c: magnifier(c, ink))
        draw("magnifying_glass_zoom_in_24_%s.png" % state, (24, 24), lambda c: magnifier(c, ink, "+"))
        draw("magnifying_glass_zoom_out_24_%s.png" % state, (24, 24), lambda c: magnifier(c, ink, "-"))
        draw("inpreview_24_%s.png" % state, (24, 24), lambda c: adjustment(c, ink))
        draw("help_24_%s.png" % state, (24, 24), lambda c: help_mark(c, ink))
    for mode in ("none", "horizontal_AB", "vertical_BA", "horizontal_BA", "vertical_AB"):
        draw("split_%s_24_normal.png" % mode, (24, 24), lambda c: split(c, mode))
    draw("flickr_24_inactive.png", (24, 24), lambda c: upload(c, False))
    draw("flickr_24_active.png", (24, 24), lambda c: upload(c, True))
    for letter in "LRUD":
        draw("%s-Arrow-Side-Passive" % letter, (10, 10), lambda c: triangle(c, letter, 10, LIGHT, 2))
        draw("%s-Arrow-Side-Hover" % letter, (10, 10), lambda c: triangle(c, letter, 10, GREY, 2))
    for letter in "LR":
        draw("%s-Arrow-Button" % letter, (16, 16), lambda c: triangle(c, letter, 16, GREY, 3))
    draw("SelectAll-Button", (16, 16), select_all)
    # The preset box's disclosure button and manage menu.
    draw("disclosure_closed.png", (12, 12), lambda c: triangle(c, "R", 12, GREY, 2.5))
    draw("disclosure_opened.png", (12, 12), lambda c: triangle(c, "D", 12, GREY, 2.5))
    draw("manage_preset.png", (16, 16), manage_preset)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(os.path.dirname(__file__), "..", "platform", "resources", "icons"))
