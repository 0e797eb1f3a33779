#!/usr/bin/env bash
# State as users meet it: one instance gets values, MIDI mappings and a
# program name; the host saves it as .fxb and .fxp; fresh instances loaded
# from those files equal it in every value and mapping, and MIDI drives them.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/state-lib.sh"
host=$2 plugin=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config  # never the user's own defaults file
h() { run_host "$host" "$@" | tr -d '\r'; }
params() { grep '^param ' "$1"; }
expect() { grep -qxF "$2" "$1" || fail "missing in $1: $2"; }

# Mappings are learned in the editor; a seed bank brings three of them.
make_fxb "$(chunk_header)$(rec_owner 'Qarn Analyzer')$(rec_map 2 0xB007)$(rec_map 9 0xB04A)$(rec_map 12 0xB001)" \
  "$tmp/seed.fxb"
# 0.993578 is stored as 63589 / 64000, a value a naive encoder moves a step up.
h run "$plugin" --gen sine:440 --seconds 0.1 --load "$tmp/seed.fxb" --set 0=0.3 --set 4=0.75 --set 11=0.993578 \
  --program-name "Live set" --midi 100:cc:5:7:100,200:cc:16:74:10,300:cc:1:1:127 --print-params \
  --save-fxb "$tmp/a.fxb" --save-fxp "$tmp/a.fxp" >"$tmp/a.txt"
cat "$tmp/a.txt"
expect "$tmp/a.txt" 'param 2: name="freeze" label="" display="on" value=0.787406'
expect "$tmp/a.txt" 'param 9: name="bgcolor" label="" display="light" value=0.078734'
expect "$tmp/a.txt" 'param 12: name="sg.draw" label="" display="power" value=1.000000'
expect "$tmp/a.txt" 'param 11: name="speed" label="" display="fast" value=0.993578'
[ "$(stat -c %s "$tmp/a.fxb")" = $((160 + 172 + 3 * 4)) ] || fail "bank file size"
[ "$(stat -c %s "$tmp/a.fxp")" = $((60 + 92 + 3 * 4)) ] || fail "program file size"

# A fresh instance from the bank file, and one from the program file.
h info "$plugin" --load "$tmp/a.fxb" --save-fxb "$tmp/b.fxb" --save-fxp "$tmp/b.fxp" >"$tmp/b.txt"
h info "$plugin" --load "$tmp/a.fxp" --save-fxp "$tmp/c.fxp" >"$tmp/c.txt"
diff <(params "$tmp/a.txt") <(params "$tmp/b.txt") || fail "values after loading the bank"
diff <(params "$tmp/a.txt") <(params "$tmp/c.txt") || fail "values after loading the program"
cmp "$tmp/a.fxb" "$tmp/b.fxb" || fail "bank saved again differs (values, mappings, program name)"
cmp "$tmp/a.fxp" "$tmp/b.fxp" || fail "program saved from the bank instance differs"
cmp "$tmp/a.fxp" "$tmp/c.fxp" || fail "program saved again differs"
grep -q 'Live set' "$tmp/b.fxb" || fail "program name lost"

# The loaded mappings drive their parameters from any channel.
h run "$plugin" --gen sine:440 --seconds 0.05 --load "$tmp/a.fxp" --midi 0:cc:9:7:0,0:cc:2:74:127 \
  --print-params >"$tmp/d.txt"
expect "$tmp/d.txt" 'param 2: name="freeze" label="" display="off" value=0.000000'
expect "$tmp/d.txt" 'param 9: name="bgcolor" label="" display="dark" value=1.000000'

# Program change selects the one program and tells the host; notes, pedal
# and pitch bend change nothing, even with mappings loaded on the numbers
# their data bytes carry (key 7 and 1 as controllers 7 and 1, a bend whose
# low byte is 74); audio passes through bit-exactly around all events.
out=$(run_host "$host" run "$plugin" --gen noise:0.5 --seconds 0.2 --block 512 --blocks 512,100,7 --log \
  --load "$tmp/a.fxp" \
  --midi 0:pc:1:5,10:on:1:7:30,11:cc:1:64:127,12:on:1:7:0,13:on:1:1:0,500:bend:1:8266,700:cc:1:64:0,4000:cc:1:123:0 \
  --check-passthrough --print-params 2>&1 | tr -d '\r')
echo "$out"
grep -q 'passthrough: bit-exact' <<<"$out" || fail "audio changed by MIDI"
grep -qxF '[host] updateDisplay' <<<"$out" || fail "program change did not update the host's display"
diff <(grep '^param ' <<<"$out") <(params "$tmp/c.txt") || fail "notes, pedal or bend moved a parameter"
# Files the host cannot load are refused with a clear message and its error
# status 2 (not a crash).
bad() {
  local want=$1 file=$2
  set +e
  msg=$(run_host "$host" info "$plugin" --load "$file" 2>&1 | tr -d '\r')
  status=$?
  set -e
  [ "$status" = 2 ] || fail "exit status $status, expected 2, for $file"
  grep -qF "$want" <<<"$msg" || fail "no '$want' in: $msg"
}
head -c 200 "$tmp/a.fxb" >"$tmp/cut.fxb"
bad "is cut short" "$tmp/cut.fxb"
{ head -c 16 "$tmp/a.fxb"; printf '\x12\x34\x56\x78'; tail -c +21 "$tmp/a.fxb"; } >"$tmp/other.fxb"
bad "belongs to plug-in ID 0x12345678" "$tmp/other.fxb"
bad "is not a VST preset or bank file" "$tmp/d.txt"
echo "state round trip: ok"
