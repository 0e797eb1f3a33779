#!/usr/bin/env bash
# The VST 3 bundle in qarn-host next to the VST 2.4 module of the same build:
# check_vst3_host.sh MODE HOST BUNDLE VST2MODULE. Its info shows the full
# display texts; values set by the host and mappings learned over MIDI give
# the VST 2.4 module's chunk byte for byte; each loads the other's .fxb.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/state-lib.sh"
host=$2 bundle=$3 vst2=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config
h() { run_host "$host" "$@" | tr -d '\r'; }
chunk() { grep '^chunk bank: ' <<<"$1" | cut -d' ' -f3; }

out=$(h info "$bundle")
echo "$out"
for line in "name: Qarn Analyzer" "vendor: Halvorix" "product: Halvorix Qarn Analyzer" "unique id: 0xC00D3DBD" \
  "inputs: 2" "outputs: 2" "parameters: 13" 'param 4: name="mode" label="" display="spectrum" value=0.000000' \
  'param 1: name="weight" label="" display="none" value=0.000000'; do
  grep -qxF "$line" <<<"$out" || fail "missing line: $line"
done

# Two controllers learned through a seed bank, moved over MIDI on other
# channels, plus values set by the host.
make_fxb "$(chunk_header)$(rec_owner 'Qarn Analyzer')$(rec_map 2 0xB007)$(rec_map 9 0xB04A)" "$tmp/seed.fxb"
args=(--gen sine:440 --seconds 0.1 --block 256 --load "$tmp/seed.fxb" --set 0=0.3 --set 1=0.6 --set 11=0.993578
  --midi 100:cc:5:7:100,200:cc:16:74:10,300:bend:1:16383 --print-params --print-chunk bank)
a=$(h run "$vst2" "${args[@]}" --save-fxb "$tmp/vst2.fxb")
b=$(h run "$bundle" "${args[@]}" --save-fxb "$tmp/vst3.fxb")
echo "$b"
[ -n "$(chunk "$a")" ] || fail "no chunk from the VST 2.4 module"
[ "$(chunk "$a")" = "$(chunk "$b")" ] || fail "chunks differ: VST 2.4 $(chunk "$a"), VST 3 $(chunk "$b")"
grep -qxF 'param 2: name="freeze" label="" display="on" value=0.787406' <<<"$b" || fail "MIDI learn through the proxies"

# Each build loads the other's bank file into a fresh instance.
c=$(h info "$bundle" --load "$tmp/vst2.fxb" --print-chunk bank)
d=$(h info "$vst2" --load "$tmp/vst3.fxb" --print-chunk bank)
[ "$(chunk "$c")" = "$(chunk "$a")" ] || fail "the VST 3 build loads the VST 2.4 bank differently"
[ "$(chunk "$d")" = "$(chunk "$a")" ] || fail "the VST 2.4 build loads the VST 3 bank differently"
echo "vst3 host: info, values, MIDI learn and state agree with the VST 2.4 module"
