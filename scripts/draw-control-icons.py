#!/usr/bin/env python3
"""Draws the parameter controls' icons (mode dots, the size view's link, swap
and reset buttons, the colour control's menu button and eyedropper) as PNG files into platform/resources/icons/, with the
canvas of draw-window-icons.py."""

import importlib.util
import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("window_icons", os.path.join(_here, "draw-window-icons.py"))
_icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_icons)
Canvas = _icons.Canvas

INK = (70, 78, 90, 255)


def dot(c, rim, body, light):
    # A small ball: rim, body, and a highlight up and to the left.
    c.disc(8, 8, 5.6, rim)
    c.disc(8, 8, 4.6, body)
    c.disc(6.8, 6.6, 2.2, light)


def chain(c):
    # Brackets from the width and the height field into two linked rings,
    # kept to the left half: the size view shows only that part.
    for y in (6, 42):
        c.line(2, y, 16, y, 3, INK)
    c.line(16, 6, 16, 12, 3, INK)
    c.line(16, 42, 16, 36, 3, INK)
    for top in (11, 22):
        c.arc(16, top + 5, 5, 3, 0, 180, INK)
        c.arc(16, top + 10, 5, 3, 180, 360, INK)
        c.line(11, top + 5, 11, top + 10, 3, INK)
        c.line(21, top + 5, 21, top + 10, 3, INK)


def flip(c):
    # Two arrows turning around each other: width and height change places.
    c.arc(16, 16, 10, 2.6, 30, 160, INK)
    c.arc(16, 16, 10, 2.6, 210, 340, INK)
    c.polygon([(22.5, 4.5), (29, 12), (19.5, 13)], INK)
    c.polygon([(9.5, 27.5), (3, 20), (12.5, 19)], INK)


def reset(c):
    # A circle that comes back to where it started.
    c.arc(16, 16, 9, 2.6, 130, 70, INK)
    c.polygon([(16.5, 3.5), (23.5, 8.5), (15, 12.5)], INK)


def colour_menu(c):
    # Three colour chips fanned out: the menu of ready colours.
    c.rect(1, 1, 9, 9, (200, 40, 40, 255))
    c.frame(1, 1, 9, 9, 1, INK)
    c.rect(4, 4, 12, 12, (40, 160, 60, 255))
    c.frame(4, 4, 12, 12, 1, INK)
    c.rect(7, 7, 15, 15, (40, 90, 210, 255))
    c.frame(7, 7, 15, 15, 1, INK)


def eyedropper(c):
    # A pipette from the top right down to its tip in the bottom-left corner,
    # where the cursor's hot spot is.
    c.line(10.5, 2.5, 13.5, 5.5, 3.4, INK)
    c.line(8, 5, 11, 8, 1.6, INK)
    c.line(9.5, 6.5, 2.2, 13.8, 2.6, INK)
    c.line(9.5, 6.5, 2.2, 13.8, 1.0, (255, 255, 255, 255))
    c.disc(1.2, 14.8, 1.2, INK)


def main(folder):
    def draw(name, size, painter):
        c = Canvas(size)
        painter(c)
        c.save(os.path.join(folder, name))

    draw("green_dot", (16, 16), lambda c: dot(c, (30, 120, 30, 255), (70, 180, 60, 255), (170, 240, 150, 255)))
    draw("grey_dot", (16, 16), lambda c: dot(c, (120, 120, 120, 255), (175, 175, 175, 255), (235, 235, 235, 255)))
    draw("chain", (48, 48), chain)
    draw("Flip-Button", (32, 32), flip)
    draw("Reset-Button", (32, 32), reset)
    draw("color_picker_menu_16_normal.png", (16, 16), colour_menu)
    draw("eyedropper_16_normal.png", (16, 16), eyedropper)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(_here, "..", "platform", "resources", "icons"))
