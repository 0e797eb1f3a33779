#!/usr/bin/env python3
"""Writes commonTextures.png, the editor's GUI atlas: 600 x 480, 8-bit RGBA,
not interlaced, premultiplied alpha. Deterministic: the same script gives the
same bytes, with the standard library only.

The frame draws one region, tinted by the accent colour: the "Halvorix"
wordmark at the editor's size, drawn afresh for each step so that it stays
sharp (src/toolkit/logo.cpp holds the same table):
  100 %  (422, 50) 90 x 30
  125 %  (0, 90) 113 x 38     150 %  (0, 136) 135 x 45
  175 %  (0, 189) 158 x 53    200 %  (0, 250) 180 x 60
  250 %  (0, 318) 225 x 75    300 %  (300, 90) 270 x 90
Everything else is transparent.

The letters are strokes of our own (straight segments and arcs in cap-height
units), drawn white with an anti-aliased edge from each pixel's distance to
the nearest stroke, so they take the tint cleanly.
"""
import math
import struct
import sys
import zlib

W, H = 600, 480
# Percent: the region's left, top, width and height (90 x 30 scaled, halves up).
LOGOS = {100: (422, 50, 90, 30), 125: (0, 90, 113, 38), 150: (0, 136, 135, 45), 175: (0, 189, 158, 53),
         200: (0, 250, 180, 60), 250: (0, 318, 225, 75), 300: (300, 90, 270, 90)}

CAP = 10.0      # cap height in texels at 100 %
STROKE = 1.6    # stroke width in texels at 100 %
TRACK = 0.36    # letter spacing in cap heights
KERN = {"LV": -0.16}  # pairs whose open shapes look too far apart


def arc(cx, cy, rx, ry, a0, a1, steps=24):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# Each letter: (advance width, [polyline, ...]) in cap-height units, y down.
def letters():
    rb = 0.25  # radius of R's bowl
    return {
        "H": (0.70, [[(0, 0), (0, 1)], [(0.70, 0), (0.70, 1)], [(0, 0.5), (0.70, 0.5)]]),
        "A": (0.78, [[(0, 1), (0.39, 0), (0.78, 1)], [(0.15, 0.66), (0.63, 0.66)]]),
        "L": (0.56, [[(0, 0), (0, 1), (0.56, 1)]]),
        "V": (0.78, [[(0, 0), (0.39, 1), (0.78, 0)]]),
        "O": (0.96, [arc(0.48, 0.5, 0.48, 0.5, 0, 360, 48)]),
        "R": (0.64, [[(0, 1), (0, 0), (0.64 - rb - 0.06, 0)] + arc(0.64 - rb - 0.06, rb, rb, rb, -90, 90) +
                     [(0, 2 * rb)], [(0.30, 2 * rb), (0.64, 1)]]),
        "I": (0.0, [[(0, 0), (0, 1)]]),
        "X": (0.72, [[(0, 0), (0.72, 1)], [(0.72, 0), (0, 1)]]),
    }


def segments(text, left, top, cap):
    glyphs = letters()
    out, x = [], left
    for n, ch in enumerate(text):
        x += KERN.get(text[n - 1:n + 1], 0.0) * cap if n else 0.0
        width, lines = glyphs[ch]
        # Stems and bars on texel centres keep them sharp at this size.
        ox = math.floor(x) + 0.5
        for line in lines:
            pts = [(ox + px * cap, top + py * cap) for px, py in line]
            out += list(zip(pts, pts[1:]))
        x += (width + TRACK) * cap
    return out


def text_width(text, cap):
    glyphs = letters()
    kern = sum(KERN.get(text[n:n + 2], 0.0) for n in range(len(text) - 1))
    return (sum(glyphs[c][0] for c in text) + TRACK * (len(text) - 1) + kern) * cap


def distance(px, py, seg):
    (ax, ay), (bx, by) = seg
    dx, dy = bx - ax, by - ay
    t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def coverage(px, py, segs, stroke):
    # 4 x 4 samples per texel, each with an edge ramp one sample wide.
    total = 0.0
    for sy in range(4):
        for sx in range(4):
            x, y = px + (sx + 0.5) / 4, py + (sy + 0.5) / 4
            d = min(distance(x, y, s) for s in segs)
            total += max(0.0, min(1.0, (stroke / 2 - d) * 4 + 0.5))
    return total / 16


def draw_logo(px, region, scale):
    x0, y0, w, h = region
    x1, y1 = x0 + w, y0 + h
    cap, stroke, reach = CAP * scale, STROKE * scale, 2 * scale
    text = "HALVORIX"
    left = x0 + (x1 - x0 - text_width(text, cap)) / 2
    top = math.floor(y0 + (y1 - y0 - cap) / 2) + 0.5
    segs = segments(text, left, top, cap)
    for y in range(y0, y1):
        for x in range(x0, x1):
            near = [s for s in segs if min(s[0][0], s[1][0]) - reach < x + 1 and
                    max(s[0][0], s[1][0]) + reach > x and
                    min(s[0][1], s[1][1]) - reach < y + 1 and max(s[0][1], s[1][1]) + reach > y]
            a = round(255 * coverage(x, y, near, stroke)) if near else 0
            i = (y * W + x) * 4
            px[i:i + 4] = bytes((a, a, a, a))  # premultiplied white


def build():
    px = bytearray(W * H * 4)  # transparent black
    for percent, region in sorted(LOGOS.items()):
        draw_logo(px, region, percent / 100)
    return bytes(px)


def png(pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + pixels[y * W * 4:(y + 1) * W * 4] for y in range(H))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "commonTextures.png"
    with open(out, "wb") as f:
        f.write(png(build()))
