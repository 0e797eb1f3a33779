#!/usr/bin/env python3
"""Makes qarn-live.ico, QarnAnalyzerLive.exe's icon, from the Linux icon
(resources/linux/qarn-live.png, 256 x 256 RGBA): that picture and its box
filtered reductions to 64, 32 and 16 pixels, each stored as a PNG inside the
.ico, which Windows reads since Vista. Run from this folder; the result is
committed.
"""
import struct
import zlib

SOURCE = '../../../resources/linux/qarn-live.png'
SIZES = (256, 64, 32, 16)


def chunks(data):
    pos = 8
    while pos < len(data):
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + size]
        pos += 12 + size


def read_rgba(path):
    """Rows of (r, g, b, a) of an 8-bit RGBA PNG without interlace."""
    data = open(path, 'rb').read()
    idat, width, height = b'', 0, 0
    for kind, body in chunks(data):
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour == 6 and not interlace, 'an 8-bit RGBA picture is read here'
        elif kind == b'IDAT':
            idat += body
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return rows


def reduce(rows, size):
    """Box filter by a whole factor, the colours weighted by their alpha."""
    k = len(rows) // size
    out = []
    for y in range(size):
        line = []
        for x in range(size):
            r = g = b = a = 0
            for yy in range(y * k, y * k + k):
                for xx in range(x * k, x * k + k):
                    pr, pg, pb, pa = rows[yy][xx]
                    r, g, b, a = r + pr * pa, g + pg * pa, b + pb * pa, a + pa
            line.append((round(r / a), round(g / a), round(b / a), round(a / (k * k))) if a else (0, 0, 0, 0))
        out.append(line)
    return out


def png(rows):
    size = len(rows)
    raw = b''.join(b'\0' + b''.join(struct.pack('4B', *p) for p in line) for line in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    rows = read_rgba(SOURCE)
    images = [png(rows if size == len(rows) else reduce(rows, size)) for size in SIZES]
    # ICONDIR, then one ICONDIRENTRY a picture (0 stands for 256), then the pictures.
    ico = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        ico += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open('qarn-live.ico', 'wb') as f:
        f.write(ico + b''.join(images))


if __name__ == '__main__':
    main()
