#!/usr/bin/env bash
# The CLAP module in qarn-host next to the VST 2.4 module of the same build:
# check_clap_host.sh MODE HOST MODULE VST2MODULE. Its info shows the full
# display texts; choices set by the host and mappings learned over MIDI give
# the VST 2.4 module's chunk byte for byte (the shim's state streams move 7
# bytes a call); each loads the other's .fxb.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/state-lib.sh"
host=$2 clap=$3 vst2=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config
h() { run_host "$host" "$@" | tr -d '\r'; }
chunk() { grep '^chunk bank: ' <<<"$1" | cut -d' ' -f3; }

out=$(h info "$clap")
echo "$out"
for line in "name: Qarn Analyzer" "vendor: Halvorix" "product: Halvorix Qarn Analyzer" "unique id: 0xC00D3DBD" \
  "inputs: 2" "outputs: 2" "parameters: 13" 'param 4: name="mode" label="" display="spectrum" value=0.000000' \
  'param 0: name="freq" label="" display="log" value=1.000000' \
  'param 10: name="palette" label="" display="warm" value=1.000000'; do
  grep -qxF "$line" <<<"$out" || fail "missing line: $line"
done

# Two controllers learned through a seed bank, moved over MIDI on other
# channels, plus choices set by the host (a CLAP host sets only whole
# choices, so the values are the choices' own).
make_fxb "$(chunk_header)$(rec_owner 'Qarn Analyzer')$(rec_map 2 0xB007)$(rec_map 9 0xB04A)" "$tmp/seed.fxb"
args=(--gen sine:440 --seconds 0.1 --block 256 --load "$tmp/seed.fxb" --set 0=0 --set 1=0.6 --set 4=0.75 --set 11=1
  --midi 100:cc:5:7:100,200:cc:16:74:10,300:bend:1:16383 --print-params --print-chunk bank)
a=$(h run "$vst2" "${args[@]}" --save-fxb "$tmp/vst2.fxb")
b=$(h run "$clap" "${args[@]}" --save-fxb "$tmp/clap.fxb")
echo "$b"
[ -n "$(chunk "$a")" ] || fail "no chunk from the VST 2.4 module"
[ "$(chunk "$a")" = "$(chunk "$b")" ] || fail "chunks differ: VST 2.4 $(chunk "$a"), CLAP $(chunk "$b")"
for line in 'param 2: name="freeze" label="" display="on" value=1.000000' \
  'param 1: name="weight" label="" display="6dB/oct" value=0.600000' \
  'param 4: name="mode" label="" display="phase" value=0.750000'; do
  grep -qxF "$line" <<<"$b" || fail "missing line: $line"
done

# Each build loads the other's bank file into a fresh instance.
c=$(h info "$clap" --load "$tmp/vst2.fxb" --print-chunk bank)
d=$(h info "$vst2" --load "$tmp/clap.fxb" --print-chunk bank)
[ "$(chunk "$c")" = "$(chunk "$a")" ] || fail "the CLAP build loads the VST 2.4 bank differently"
[ "$(chunk "$d")" = "$(chunk "$a")" ] || fail "the VST 2.4 build loads the CLAP bank differently"

# A state the module refuses (3 bytes of junk, another plug-in's) loads
# with no box inside the host's call, where nobody may be there to answer:
# the run ends on its own (--answer user leaves any box to a person) and
# the state is the fresh one.
limited() {
  local status=0
  if [ "$mode" = wine ]; then
    timeout 60 wine "$@" </dev/null >"$tmp/limited.out" 2>&1 || status=$?
  else
    timeout 60 "$@" </dev/null >"$tmp/limited.out" 2>&1 || status=$?
  fi
  tr -d '\r' <"$tmp/limited.out"
  return $status
}
fresh=$(chunk "$(h info "$clap" --print-chunk bank)")
for refused in 010203 "$(chunk_header)$(rec_owner 'Other Analyzer')$(rec_value 4 32000)"; do
  make_fxb "$refused" "$tmp/refused.fxb"
  out=$(limited "$host" info "$clap" --load "$tmp/refused.fxb" --answer user --print-chunk bank) ||
    fail "loading the state $refused did not end: $out"
  ! grep -q '\[dialog\]' <<<"$out" || fail "a box inside the host's state load: $out"
  [ "$(chunk "$out")" = "$fresh" ] || fail "the refused state $refused changed something: $(chunk "$out")"
done
echo "clap host: info, values, MIDI learn and state agree with the VST 2.4 module; refused states load without a box"
