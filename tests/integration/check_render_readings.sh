#!/usr/bin/env bash
# qarn-render --readings prints a file's readings in the guide's lines: a
# 997 Hz sine at -20 dBFS on both channels of a 48 kHz file, a mono 96 kHz
# tone (one channel measured; the peak from the plug-in's 44.1 kHz record)
# and silence (-inf and n/a where there is nothing to read).
# Usage: check_render_readings.sh native QARN-RENDER
. "$(dirname "$0")/common.sh"
render=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'PY' || fail "cannot write the test files"
import math, struct, sys, wave
def write(path, rate, channels, seconds, level_db, hz):
    amp = 10 ** (level_db / 20) if level_db is not None else 0.0
    samples = [int(round(amp * math.sin(2 * math.pi * hz * i / rate) * 32767))
               for i in range(int(rate * seconds)) for _ in range(channels)]
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack('<%dh' % len(samples), *samples))
write(sys.argv[1] + '/sine.wav', 48000, 2, 10.0, -20.0, 997.0)
write(sys.argv[1] + '/mono96.wav', 96000, 1, 4.0, -6.0, 440.0)
write(sys.argv[1] + '/silence.wav', 44100, 2, 1.0, None, 0.0)
PY

expect() {  # FILE EXPECTED-LINES
  local got
  got=$("$render" "$tmp/$1" --readings) || fail "qarn-render $1 --readings failed"
  [ "$got" = "$2" ] || fail "readings of $1:
$got
expected:
$2"
}

expect sine.wav "integrated: -20.0 LUFS
range: 0.0 LU
momentary-max: -20.0 LUFS
short-term-max: -20.0 LUFS
true-peak: -20.0 dBTP
sample-peak: -20.0 dBFS
correlation: +1.00
peak: 997.0 Hz B5 +16 cents -26.0 dB"

# A mono sine's loudness is its mean square (-9.0 dB) less 0.691, plus the
# K-weighting at 440 Hz (about 0.03 dB).
expect mono96.wav "integrated: -9.7 LUFS
range: 0.0 LU
momentary-max: -9.7 LUFS
short-term-max: -9.7 LUFS
true-peak: -6.0 dBTP
sample-peak: -6.0 dBFS
correlation: +1.00
peak: 440.0 Hz A4 +0 cents -12.0 dB"

expect silence.wav "integrated: -inf LUFS
range: 0.0 LU
momentary-max: -inf LUFS
short-term-max: -inf LUFS
true-peak: -inf dBTP
sample-peak: -inf dBFS
correlation: n/a
peak: n/a"
echo "qarn-render readings: ok"
