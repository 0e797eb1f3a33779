#!/usr/bin/env bash
# Audio passes through bit-exactly in every entry point, at several rates,
# with blocks of 0, odd, full and over-long length.
. "$(dirname "$0")/common.sh"
host=$2 plugin=$3
for precision in float double accumulate; do
  for rate in 44100 48000 96000 192000; do
    out=$(run_host "$host" run "$plugin" --gen noise:0.9 --seconds 0.5 --rate $rate --block 512 \
      --blocks 512,0,1,333,512,7,1500 --precision $precision --check-passthrough | tr -d '\r')
    echo "$out"
    grep -q "passthrough: bit-exact" <<<"$out" || fail "$precision at $rate Hz"
  done
done
