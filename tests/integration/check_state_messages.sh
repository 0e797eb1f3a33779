#!/usr/bin/env bash
# Every message of the chunk loader, with its caption and text, through the
# platform's real dialogs (answered by qarn-host); records before a bad one
# stay applied, a refused foreign chunk changes nothing. VST 3 and CLAP hosts
# load state where nobody can answer: there the load is refused without a
# box (qarn-host says so) and a foreign owner's state is never loaded.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/state-lib.sh"
host=$2 plugin=$3
quiet=
case $plugin in *.vst3 | *.clap) quiet=1 ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config
fresh=$(run_host "$host" info "$plugin" --print-chunk bank 2>&1 | tr -d '\r')
grep -q '\[dialog\]' <<<"$fresh" && fail "a fresh instance shows a dialog"
fresh_chunk=$(grep '^chunk bank:' <<<"$fresh")
owner=$(rec_owner 'Qarn Analyzer')
later='Program or bank was saved with a later version.'
# try NAME ANSWER CHUNK_HEX: loads the chunk and keeps the host's output in $out
try() {
  name=$1
  make_fxb "$3" "$tmp/case.fxb"
  out=$(run_host "$host" info "$plugin" --load "$tmp/case.fxb" --answer "$2" --print-chunk bank 2>&1 | tr -d '\r')
  echo "-- $name"
  grep -A1 '\[dialog\]' <<<"$out" || true
}
dialogs() { [ "$(grep -c '\[dialog\]' <<<"$out")" = "$1" ] || fail "$name: expected $1 dialog(s)"; }
has() { grep -qF -- "$1" <<<"$out" || fail "$name: missing: $1"; }
refused() { grep -qF '[host] state refused' <<<"$out"; }
accepted() {
  dialogs 0
  refused && fail "$name: refused" || true
}
# A prefix of the display text: VST 2.4 hosts get 7 characters, VST 3 hosts all.
mode() { grep -qF "param 4: name=\"mode\" label=\"\" display=\"$1" <<<"$out" || fail "$name: mode is not $1"; }
error() {
  if [ -n "$quiet" ]; then
    dialogs 0
    refused || fail "$name: not refused"
    return
  fi
  dialogs 1
  has "[dialog] caption=\"Qarn Analyzer error\" text=\"Error loading chunk: $1"
  has "answer=1"
}
unchanged() { [ "$(grep '^chunk bank:' <<<"$out")" = "$fresh_chunk" ] || fail "$name: state changed"; }

try "7 bytes" ok 753d8c28050000
error 'No header"'
unchanged
try "bad magic" ok 763d8c2805000000
error 'Invalid header"'
unchanged
try "version 6" ok "$(chunk_header 6)$owner$(rec_value 4 32000)"
error "$later"
[ -n "$quiet" ] || has 'Please update the plugin and try again."'
unchanged
try "reserved word" ok "$(chunk_header 5 1)$owner$(rec_value 4 32000)"
error "$later"
unchanged
try "version 4" ok "$(chunk_header 4)$owner$(rec_value 4 32000)"
accepted
mode scope
try "header only" ok "$(chunk_header)"
accepted
unchanged
try "65535" ok "$(chunk_header)$owner$(rec_value 4 65535)"
accepted
mode sonogra
try "corrupt after a value" ok "$(chunk_header)$owner$(rec_value 4 32000)02003132"
error 'Chunk appears corrupted."'
mode scope
try "unknown record" ok "$(chunk_header)$owner$(rec_value 4 32000)07000000"
error 'Chunk appears corrupted."'
mode scope
foreign="$(chunk_header)$(rec_owner 'Other Analyzer')$(rec_value 4 32000)$(rec_map 4 0xB007)"
if [ -n "$quiet" ]; then
  for answer in no yes; do
    try "foreign owner, $answer" $answer "$foreign"
    error
    unchanged
  done
  echo "loader messages: ok"
  exit 0
fi
try "foreign owner, no" no "$foreign"
dialogs 1
has '[dialog] caption="Qarn Analyzer" text="Trying to load a preset for "Other Analyzer"'
has 'Do you want to continue?"'
has 'answer=7'
unchanged
try "foreign owner, yes" yes "$foreign"
dialogs 1
has 'answer=6'
mode scope
grep -q '^chunk bank:.*010407b0$' <<<"$out" || fail "foreign mapping not loaded"
echo "loader messages: ok"
