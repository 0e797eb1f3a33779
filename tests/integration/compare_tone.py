#!/usr/bin/env python3
"""Finds a played tone in a recording of it and compares them, channel by
channel: the tone is found by its onset and aligned by cross-correlation
around it; then its frequency (zero crossings), its level (RMS over the
steady middle) and its length (frames lost or doubled inside it) must match
the played file's, and the recording must be quiet after the tone.

    compare_tone.py PLAYED.wav RECORDED.wav [--level-db 0.1]
    compare_tone.py --make TONE.wav [SECONDS]

Prints what it measured; exits 1 when something does not match. --make
writes the tone these checks play: 48 kHz 16-bit stereo, 997 Hz on the left
and 1499 Hz on the right at -12 dBFS (peak), between 0.2 s of silence, so a
swap or mix of the channels shows.
"""
import math
import struct
import sys


def read_wav(path):
    """(rate, [channel samples as floats]) of a PCM 16/24/32-bit or float WAV."""
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError(f'{path}: not a WAV file')
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            fmt = data[pos + 8:pos + 8 + size]
        elif cid == b'data':
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ValueError(f'{path}: no fmt or data chunk')
    tag, channels, rate, _, align, bits = struct.unpack('<HHIIHH', fmt[:16])
    if tag == 0xFFFE:
        tag = struct.unpack('<H', fmt[24:26])[0]
    frames = len(body) // align
    if tag == 3 and bits in (32, 64):
        values = struct.unpack(f'<{frames * channels}{"f" if bits == 32 else "d"}', body[:frames * align])
    elif tag == 1 and bits in (16, 24, 32):
        if bits == 24:
            values = [int.from_bytes(body[i:i + 3], 'little', signed=True) / 8388608.0
                      for i in range(0, frames * align, 3)]
        else:
            scale = 32768.0 if bits == 16 else 2147483648.0
            values = [v / scale for v in struct.unpack(f'<{frames * channels}{"h" if bits == 16 else "i"}',
                                                         body[:frames * align])]
    else:
        raise ValueError(f'{path}: format {tag} with {bits} bits is not read here')
    return rate, [list(values[c::channels]) for c in range(channels)]


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def db(v):
    return 20 * math.log10(v) if v > 0 else -999.0  # -999: digital silence


def onset(x, rate, threshold):
    """Index of the first 5 ms window louder than threshold (RMS), or None."""
    w = max(1, rate // 200)
    for i in range(0, len(x) - w, w):
        if rms(x[i:i + w]) > threshold:
            return i
    return None


def frequency(x, rate):
    """Frequency from the rising zero crossings, interpolated."""
    crossings = []
    for i in range(1, len(x)):
        if x[i - 1] < 0 <= x[i]:
            crossings.append(i - 1 + x[i - 1] / (x[i - 1] - x[i]))
    if len(crossings) < 3:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def make_tone(path, seconds):
    rate, peak = 48000, 10 ** (-12 / 20) * 32767
    pad = [0] * (rate // 5 * 2)
    frames = []
    for n in range(int(seconds * rate)):
        # 5 ms fades keep the onset sharp but free of clicks.
        fade = min(1.0, n / (rate / 200), (seconds * rate - n) / (rate / 200))
        frames += [round(peak * fade * math.sin(2 * math.pi * 997 * n / rate)),
                   round(peak * fade * math.sin(2 * math.pi * 1499 * n / rate))]
    samples = pad + frames + pad
    body = struct.pack(f'<{len(samples)}h', *samples)
    fmt = struct.pack('<HHIIHH', 1, 2, rate, rate * 4, 4, 16)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(body)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(body)) + body)


def main(argv):
    level_tolerance = 0.1
    args = list(argv[1:])
    if args[:1] == ['--make'] and len(args) in (2, 3):
        make_tone(args[1], float(args[2]) if len(args) == 3 else 2.0)
        return 0
    if '--level-db' in args:
        i = args.index('--level-db')
        level_tolerance = float(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    prate, played = read_wav(args[0])
    rrate, recorded = read_wav(args[1])
    if prate != rrate:
        print(f'FAIL: the recording runs at {rrate} Hz, the tone at {prate} Hz')
        return 1
    rate = prate
    ok = True
    # The sink may give more channels than the file has, or fewer: the
    # played file's channels are compared with the recording's first ones.
    if len(recorded) < len(played):
        print(f'FAIL: the recording has {len(recorded)} channels, the tone {len(played)}')
        return 1
    for c, (p, r) in enumerate(zip(played, recorded)):
        threshold = rms(p) / 8
        ip, ir = onset(p, rate, threshold), onset(r, rate, threshold)
        if ip is None:
            print(f'channel {c}: the played file has no tone')
            return 2
        if ir is None:
            print(f'FAIL: channel {c}: no tone in the recording (its level: {db(rms(r)):.1f} dBFS)')
            ok = False
            continue
        if ir < rate // 20:
            print(f'FAIL: channel {c}: the recording starts inside the tone (at {ir / rate:.3f} s)')
            ok = False
            continue
        # Normalised cross-correlation of the tone's first 50 ms (with its
        # onset) over lags within 10 ms of the onsets' difference: a plain
        # one would favour lags that meet the fade-in later.
        span = range(max(0, ip - rate // 100), min(len(p), ip + rate // 20))
        best, lag = None, 0
        for d in range(ir - ip - rate // 100, ir - ip + rate // 100 + 1):
            if min(span) + d < 0 or max(span) + d >= len(r):
                continue
            energy = sum(r[n + d] * r[n + d] for n in span)
            if energy <= 0:
                continue
            s = sum(p[n] * r[n + d] for n in span) / math.sqrt(energy)
            if best is None or s > best:
                best, lag = s, d
        def tone_end(x, start):
            end = start
            while end < len(x) and rms(x[end:end + rate // 100]) > threshold:
                end += rate // 100
            return end

        end = tone_end(p, ip)
        # Frames lost or doubled inside the tone change its length.
        played_length, recorded_length = (end - ip) / rate, (tone_end(r, ip + lag) - ip - lag) / rate
        a, b = ip + rate // 5, end - rate // 5
        if b - a < rate // 2 or b + lag > len(r):
            print(f'FAIL: channel {c}: the recording holds only part of the tone '
                  f'({(len(r) - ip - lag) / rate:.2f} s of {(end - ip) / rate:.2f} s)')
            ok = False
            continue
        ps, rs = p[a:b], r[a + lag:b + lag]
        fp, fr = frequency(ps, rate), frequency(rs, rate)
        lp, lr = db(rms(ps)), db(rms(rs))
        residual = db(rms([x - y for x, y in zip(ps, rs)])) - lp
        after = r[end + lag + rate * 3 // 10:]
        quiet = db(rms(after)) if len(after) > rate // 10 else None
        print(f'channel {c}: tone at {(ip + lag) / rate:.3f} s of the recording; '
              f'{fr:.2f} Hz (played {fp:.2f}); {lr:.2f} dBFS (played {lp:.2f}); '
              + ('the same samples; ' if residual < -300 else f'difference {residual:.1f} dB below the tone; ')
              + 'after it '
              + (f'{quiet:.1f} dBFS' if quiet is not None else 'nothing recorded')
              + f'; {recorded_length:.3f} s long (played {played_length:.3f})')
        if abs(recorded_length - played_length) > 0.015:
            print(f'FAIL: channel {c}: the tone lasts {recorded_length:.3f} s in the recording, '
                  f'{played_length:.3f} s as played')
            ok = False
        if abs(fr - fp) > fp * 0.001:
            print(f'FAIL: channel {c}: {fr:.2f} Hz recorded, {fp:.2f} Hz played')
            ok = False
        if abs(lr - lp) > level_tolerance:
            print(f'FAIL: channel {c}: {lr:.2f} dBFS recorded, {lp:.2f} dBFS played')
            ok = False
        if quiet is not None and quiet > -60:
            print(f'FAIL: channel {c}: the recording is not quiet after the tone ({quiet:.1f} dBFS)')
            ok = False
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
