#!/usr/bin/env python3
"""Counts the dark pixels of a part of a screenshot (an 8-bit RGB or RGBA
PNG, as qarn-host's and qarn-live's --at T:shot write them): the analyzer's
light colours draw the curves and the status line's box dark on white.

    live_picture.py FILE.png X Y W H    prints "dark N of M"
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG file')
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f'{path}: only 8-bit RGB or RGBA without interlace is read here')
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + size
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    width, height, bpp, rows = read_png(argv[1])
    x, y, w, h = (int(v) for v in argv[2:6])
    dark = total = 0
    for row in rows[max(0, y):min(height, y + h)]:
        for col in range(max(0, x), min(width, x + w)):
            r, g, b = row[col * bpp:col * bpp + 3]
            total += 1
            dark += 1 if r * 299 + g * 587 + b * 114 < 128000 else 0
    print(f'dark {dark} of {total}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
