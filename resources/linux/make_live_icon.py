#!/usr/bin/env python3
"""Draws qarn-live.png, the live program's icon for Linux desktops: a
spectrum's filled curve with three peaks in the editor's accent colour on
a dark rounded square, 256 x 256 RGBA. Run from this folder; the result is
committed.
"""
import math
import struct
import zlib

SIZE = 256
ACCENT = (0x5F, 0xD7, 0xE8)
GROUND = (0x16, 0x1A, 0x20)


def curve(x):
    """The curve's height (0..1) at x (0..1): a falling floor and three peaks."""
    h = 0.55 - 0.35 * x
    for centre, height, width in ((0.22, 0.35, 0.035), (0.47, 0.28, 0.03), (0.7, 0.2, 0.025)):
        h += height * math.exp(-((x - centre) / width) ** 2)
    return h


def pixel(px, py):
    # Four samples a pixel keep the edges smooth.
    r = g = b = a = 0.0
    for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
        x, y = px + sx, py + sy
        # The rounded square.
        m, radius = 12, 40
        cx = min(max(x, m + radius), SIZE - m - radius)
        cy = min(max(y, m + radius), SIZE - m - radius)
        if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
            continue
        colour = GROUND
        inner = (x - 36) / (SIZE - 72)
        if 0 <= inner <= 1:
            top = SIZE - 44 - curve(inner) * (SIZE - 100)
            if y >= top and y <= SIZE - 44:
                # Filled below the line, the line itself brighter.
                colour = ACCENT if y - top < 5 else tuple(int(c * 0.45 + d * 0.55) for c, d in zip(ACCENT, GROUND))
        r += colour[0]
        g += colour[1]
        b += colour[2]
        a += 255
    if a == 0:
        return (0, 0, 0, 0)
    n = a / 255
    return (round(r / n), round(g / n), round(b / n), round(a / 4))


def main():
    rows = b''
    for y in range(SIZE):
        rows += b'\0' + b''.join(struct.pack('4B', *pixel(x, y)) for x in range(SIZE))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    with open('qarn-live.png', 'wb') as f:
        f.write(png)


if __name__ == '__main__':
    main()
