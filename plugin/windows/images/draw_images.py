#!/usr/bin/env python3
"""Draws the plug-in's status, scan-mode, button and progress pictures into
plugin/resources (PNG, RGBA). Run again after changing a drawing; the output
is committed, so the build needs no Python."""
import math
import os
import struct
import sys
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources")
SS = 4  # samples per pixel side


def png(path, w, h, px):
    raw = b"".join(b"\x00" + bytes(c for p in px[y * w:(y + 1) * w] for c in p) for y in range(h))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [(0.0, 0.0, 0.0, 0.0)] * (w * h)  # premultiplied floats

    def shape(self, inside, color):
        """Source-over fill of the region `inside(x, y)` (pixel units, y down)."""
        r, g, b, a = [c / 255.0 for c in color]
        for y in range(self.h):
            for x in range(self.w):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                if n == 0:
                    continue
                cov = a * n / (SS * SS)
                pr, pg, pb, pa = self.px[y * self.w + x]
                self.px[y * self.w + x] = (r * cov + pr * (1 - cov), g * cov + pg * (1 - cov),
                                           b * cov + pb * (1 - cov), cov + pa * (1 - cov))

    def rect(self, x0, y0, x1, y1, color, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            if radius <= 0:
                return True
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
        self.shape(inside, color)

    def frame(self, x0, y0, x1, y1, t, color, radius=0.0):
        outer = (x0, y0, x1, y1)
        inner = (x0 + t, y0 + t, x1 - t, y1 - t)

        def rr(box, r, x, y):
            a0, b0, a1, b1 = box
            if not (a0 <= x <= a1 and b0 <= y <= b1):
                return False
            if r <= 0:
                return True
            cx = min(max(x, a0 + r), a1 - r)
            cy = min(max(y, b0 + r), b1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r ** 2
        self.shape(lambda x, y: rr(outer, radius, x, y) and not rr(inner, max(radius - t, 0), x, y), color)

    def circle(self, cx, cy, r, color):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color)

    def ring(self, cx, cy, r0, r1, color):
        self.shape(lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1, color)

    def line(self, ax, ay, bx, by, t, color):
        def inside(x, y):
            dx, dy = bx - ax, by - ay
            L = dx * dx + dy * dy
            u = 0 if L == 0 else max(0, min(1, ((x - ax) * dx + (y - ay) * dy) / L))
            return (x - ax - u * dx) ** 2 + (y - ay - u * dy) ** 2 <= (t / 2) ** 2
        self.shape(inside, color)

    def poly(self, pts, color):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        self.shape(inside, color)

    def save(self, name):
        out = []
        for r, g, b, a in self.px:
            if a <= 0:
                out.append((0, 0, 0, 0))
            else:
                out.append((round(r / a * 255), round(g / a * 255), round(b / a * 255), round(a * 255)))
        png(os.path.join(OUT, name + ".png"), self.w, self.h, out)


DARK = (40, 40, 44, 255)
GREY = (128, 128, 134, 255)
WHITE = (255, 255, 255, 255)
GREEN = (46, 170, 80, 255)
BLUE = (40, 110, 210, 255)
RED = (205, 50, 45, 255)
PAPER = (250, 250, 247, 255)
EDGE = (150, 150, 155, 255)


def scanner(c, body, sheet_shift=None, dot=None):
    """A document scanner seen from the front: a sheet in the top slot, the body below."""
    c.rect(4.5, 1.5 + (sheet_shift or 0), 11.5, 8.0, body, 0.5)
    c.rect(5.5, 2.5 + (sheet_shift or 0), 10.5, 8.0, PAPER if body != WHITE else (0, 0, 0, 0))
    c.rect(1.0, 7.0, 15.0, 14.0, body, 2.0)
    c.rect(3.0, 9.0, 13.0, 10.2, (255, 255, 255, 200) if body != WHITE else (0, 0, 0, 120))
    if dot:
        c.circle(12.0, 12.2, 1.2, dot)


def status_images():
    for name, body, dot in (("korrivan_icon_on", DARK, GREEN), ("korrivan_icon_off", GREY, None),
                            ("korrivan_icon_white_on", WHITE, GREEN), ("korrivan_icon_white_off", WHITE, None)):
        c = Canvas(16, 16)
        scanner(c, body, dot=dot)
        if dot is None:
            c.line(2.0, 14.5, 14.0, 6.5, 1.3, (200, 60, 50, 255) if body != WHITE else WHITE)
        c.save(name)
    # The sheet travels through the scanner: four positions of the sheet and the light bar.
    for i in range(4):
        for white in (False, True):
            body = WHITE if white else DARK
            c = Canvas(16, 16)
            scanner(c, body, sheet_shift=i * 1.5 - 1.0)
            bar = (120, 200, 255, 255) if not white else (255, 255, 255, 255)
            c.rect(2.0 + i * 3.0, 11.5, 4.0 + i * 3.0, 13.0, bar)
            c.save("korrivan_icon_anim_%s%d" % ("white_" if white else "", i + 1))


def sheet(c, x0, y0, x1, y1, fold=8):
    c.poly([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], EDGE)
    c.poly([(x0 + 1.5, y0 + 1.5), (x1 - fold - 0.6, y0 + 1.5), (x1 - 1.5, y0 + fold + 0.6), (x1 - 1.5, y1 - 1.5),
            (x0 + 1.5, y1 - 1.5)], PAPER)
    c.poly([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], (215, 215, 212, 255))


def text_lines(c, x0, x1, y0, n, step=5, color=(170, 170, 175, 255)):
    for k in range(n):
        c.rect(x0, y0 + k * step, x1 - (6 if k == n - 1 else 0), y0 + k * step + 2, color, 1)


def mode_images():
    c = Canvas(64, 64)  # automatic: a pile of mixed papers and a wand's star
    c.rect(8, 30, 40, 52, (120, 170, 230, 255), 2)
    sheet(c, 18, 8, 46, 46)
    text_lines(c, 23, 40, 20, 4)
    star = [(50 + 10 * math.cos(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.45),
             40 - 10 * math.sin(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.45)) for k in range(10)]
    c.poly(star, (240, 180, 30, 255))
    c.save("auto-lg")

    for name, color, label in (("documentspdf-lg", RED, "pdf"), ("documentsjpg-lg", BLUE, "jpg")):
        c = Canvas(64, 64)
        sheet(c, 14, 6, 50, 58, 10)
        text_lines(c, 19, 45, 18, 3)
        c.rect(10, 38, 44, 52, color, 2)
        if label == "pdf":  # three white bars stand for the letters
            for k in range(3):
                c.rect(14 + k * 10, 42, 21 + k * 10, 48, WHITE, 1)
        else:  # a small landscape
            c.poly([(13, 50), (22, 41), (29, 48), (34, 44), (41, 50)], WHITE)
            c.circle(37, 42, 2, WHITE)
        c.save(name)

    c = Canvas(64, 64)  # business cards
    c.rect(6, 14, 50, 42, EDGE, 3)
    c.rect(7.5, 15.5, 48.5, 40.5, PAPER, 2)
    c.rect(14, 22, 58, 50, EDGE, 3)
    c.rect(15.5, 23.5, 56.5, 48.5, PAPER, 2)
    c.circle(25, 33, 5, (120, 170, 230, 255))
    text_lines(c, 34, 52, 29, 3, 5)
    c.save("b-cards-lg")

    c = Canvas(64, 64)  # a receipt with a torn edge
    teeth = [(20 + k * 4, 58 if k % 2 == 0 else 54) for k in range(7)]
    c.poly([(20, 4), (44, 4)] + list(reversed(teeth)), EDGE)
    teeth_in = [(21.5 + k * (21.0 / 6), 56 if k % 2 == 0 else 52.5) for k in range(7)]
    c.poly([(21.5, 5.5), (42.5, 5.5)] + list(reversed(teeth_in)), PAPER)
    text_lines(c, 25, 39, 12, 6, 5)
    c.rect(31, 44, 39, 47, DARK, 1)
    c.save("receipts-lg")

    c = Canvas(64, 64)  # a photograph
    c.rect(6, 12, 58, 52, EDGE, 2)
    c.rect(9, 15, 55, 49, (175, 215, 245, 255))
    c.poly([(9, 49), (24, 28), (34, 40), (42, 32), (55, 49)], (70, 150, 80, 255))
    c.circle(44, 22, 4, (245, 190, 40, 255))
    c.save("photos-lg")


def button_images():
    fill = (200, 222, 250, 255)
    edge = (120, 165, 225, 255)
    c = Canvas(8, 116)
    c.rect(0.5, 0.5, 16, 115.5, edge, 6)
    c.rect(1.5, 1.5, 16, 114.5, fill, 5)
    c.save("menu-button-bg-left")
    c = Canvas(4, 116)
    c.rect(0, 0.5, 4, 115.5, edge)
    c.rect(0, 1.5, 4, 114.5, fill)
    c.save("menu-button-bg-mid")
    c = Canvas(8, 116)
    c.rect(-8, 0.5, 7.5, 115.5, edge, 6)
    c.rect(-8, 1.5, 6.5, 114.5, fill, 5)
    c.save("menu-button-bg-right")

    c = Canvas(20, 20)  # the settings button: a gear
    teeth = []
    for k in range(16):
        r = 9.0 if k % 2 == 0 else 6.8
        a = k * math.pi / 8
        teeth.append((10 + r * math.cos(a - 0.18), 10 + r * math.sin(a - 0.18)))
        teeth.append((10 + r * math.cos(a + 0.18), 10 + r * math.sin(a + 0.18)))
    c.poly(teeth, (90, 90, 96, 255))
    c.circle(10, 10, 3.0, (235, 235, 235, 255))
    c.save("setting-button")


def progress_images():
    # Five dots on a circle; the bright one moves on by one each picture.
    for i in range(5):
        c = Canvas(48, 48)
        c.ring(24, 24, 19, 21, (220, 225, 232, 255))
        for k in range(5):
            a = -math.pi / 2 + k * 2 * math.pi / 5
            bright = k == i
            c.circle(24 + 13 * math.cos(a), 24 + 13 * math.sin(a), 5.0 if bright else 3.5,
                     BLUE if bright else (175, 195, 225, 255))
        c.rect(19, 17, 29, 31, EDGE, 1)  # a small sheet in the middle
        c.rect(20, 18, 28, 30, PAPER, 1)
        c.save("progress-%d" % (i + 1))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    status_images()
    mode_images()
    button_images()
    progress_images()
