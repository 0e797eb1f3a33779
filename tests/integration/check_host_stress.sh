#!/usr/bin/env bash
# What qarn-host can send of a validator's abuse, on either build: extreme
# rates and block sizes (audio must still pass bit-exactly), editors opened
# and closed while audio runs, and truncated banks.
# usage: check_host_stress.sh native|wine HOST PLUGIN
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/state-lib.sh"
host=$2 plugin=$3
[ "$mode" = wine ] || . "$(dirname "$0")/x-env.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

k=0
for rate in 1 0.01 10000000 22050.5; do
  seconds=$(awk -v r=$rate 'BEGIN { print 20000 / r }')  # 20000 frames at any rate
  for block in 1 65536; do
    precisions=(float double accumulate)
    precision=${precisions[$((k++ % 3))]}
    out=$(run_host "$host" run "$plugin" --gen noise:0.9 --seconds $seconds --rate $rate --block $block \
      --blocks $block,0,3,$((block * 2 + 1)) --precision $precision --check-passthrough 2>&1 | tr -d '\r')
    grep -q "passthrough: bit-exact" <<<"$out" || fail "$precision at $rate Hz, block $block: $out"
    echo "ok: $(grep passthrough <<<"$out"), block $block"
  done
done

# Each run opens the editor under audio, moves the mode and closes it. VST
# 2.4 hosts get the mode's display cut to 7 characters, VST 3 hosts all of it.
sonogram=sonogra
case $plugin in *.vst3 | *.vst3/ | *.clap) sonogram=sonogram ;; esac
for cycle in 1 2 3; do
  out=$(run_host "$host" editor "$plugin" --gen music --rate 96000 --block 256 --answer cancel --seconds 0.6 \
    --at 0.1:set:4=0.25 --at 0.2:set:4=1 --at 0.3:midi:cc:1:20:64 --print-params 2>&1 | tr -d '\r') \
    || fail "editor cycle $cycle: $out"
  grep -q "^editor: window=" <<<"$out" || fail "editor cycle $cycle did not open: $out"
  grep -qxF "param 4: name=\"mode\" label=\"\" display=\"$sonogram\" value=1.000000" <<<"$out" \
    || fail "editor cycle $cycle did not move the mode: $(grep 'param 4:' <<<"$out")"
  echo "ok: editor cycle $cycle"
done

# A saved bank cut short anywhere: a message, never a crash. Cut after the
# header (8) or the owner record (40) it is a shorter valid chunk, and silent.
# VST 3 and CLAP hosts load state where nobody may answer: no box there at
# all (the open editor tells why afterwards).
quiet=
case $plugin in *.vst3 | *.vst3/ | *.clap) quiet=1 ;; esac
run_host "$host" info "$plugin" --save-fxb "$tmp/good.fxb" >/dev/null 2>&1 || fail "cannot save a bank"
chunk=$(file_chunk_hex "$tmp/good.fxb" 160)
bytes=$((${#chunk} / 2))
for n in 0 5 8 9 40 41 $((bytes / 2)) $((bytes - 1)); do
  case $n in
    0 | 5) want='No header' ;;
    8 | 40) want='' ;;
    *) want='Chunk appears corrupted.' ;;
  esac
  make_fxb "${chunk:0:$((n * 2))}" "$tmp/cut.fxb"
  out=$(run_host "$host" info "$plugin" --load "$tmp/cut.fxb" --answer ok 2>&1 | tr -d '\r') \
    || fail "bank cut to $n of $bytes bytes: $out"
  got=$(grep -F '[dialog]' <<<"$out" || true)
  if [ -n "$quiet" ]; then
    [ -z "$got" ] || fail "bank cut to $n of $bytes bytes: a box inside the host's state load: $got"
  elif [ -n "$want" ]; then
    [ "$(wc -l <<<"$got")" = 1 ] && grep -qF "caption=\"Qarn Analyzer error\" text=\"Error loading chunk: $want\"" <<<"$got" \
      || fail "bank cut to $n of $bytes bytes: expected the message '$want', got: $got"
  else
    [ -z "$got" ] || fail "bank cut to $n of $bytes bytes: a message for a valid chunk: $got"
  fi
  echo "ok: bank cut to $n of $bytes bytes${want:+: $want}"
done
