#!/usr/bin/env python3
"""Writes commonTextures.png, the editor's GUI atlas: 600 x 480, 8-bit RGBA,
not interlaced. Deterministic: the same script gives the same bytes.

Regions (texels, top-left origin):
  (422, 50)-(512, 80)  the "Halvorix" logo the frame draws
  (0, 0)-(256, 8)      a white alpha ramp, for checking alpha end to end
"""
import struct
import sys
import zlib

W, H = 600, 480

# 5 x 7 letters of the logo.
LETTERS = {
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "a": ["00000", "00000", "01110", "00001", "01111", "10001", "01111"],
    "l": ["01100", "00100", "00100", "00100", "00100", "00100", "01110"],
    "v": ["00000", "00000", "10001", "10001", "10001", "01010", "00100"],
    "o": ["00000", "00000", "01110", "10001", "10001", "10001", "01110"],
    "r": ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    "i": ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    "x": ["00000", "00000", "10001", "01010", "00100", "01010", "10001"],
}
LOGO = (422, 50, 512, 80)


def build():
    px = bytearray(W * H * 4)  # transparent black

    def put(x, y, rgba):
        i = (y * W + x) * 4
        px[i:i + 4] = bytes(rgba)

    for x in range(256):
        for y in range(8):
            put(x, y, (255, 255, 255, x))

    # Logo: letters 2 texels wide and 3 high per dot, one texel apart, on a
    # dark plate with an accent line under the text.
    x0, y0, x1, y1 = LOGO
    for y in range(y0, y1):
        for x in range(x0, x1):
            put(x, y, (24, 24, 28, 255))
    text = "Halvorix"
    width = len(text) * 11 - 1
    left = x0 + (x1 - x0 - width) // 2
    top = y0 + 3
    for n, ch in enumerate(text):
        for row, bits in enumerate(LETTERS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(3):
                        for dx in range(2):
                            put(left + n * 11 + col * 2 + dx, top + row * 3 + dy, (235, 235, 240, 255))
    for x in range(left, left + width):
        for y in (y1 - 4, y1 - 3):
            put(x, y, (255, 140, 0, 255))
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
