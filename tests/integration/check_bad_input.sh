#!/usr/bin/env bash
# Files and plug-ins that cannot be loaded give a clear message and a
# non-zero exit, never a crash.
. "$(dirname "$0")/common.sh"
host=$2 plugin=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'not a plug-in' >"$tmp/fake.so"
printf 'RIFF....WAVEjunk' >"$tmp/bad.wav"
check() {
  local want=$1; shift
  set +e
  msg=$(run_host "$host" "$@" 2>&1 | tr -d '\r')
  status=$?
  set -e
  [ "$status" -ne 0 ] || fail "exit 0 for: $*"
  grep -q "$want" <<<"$msg" || fail "no '$want' in: $msg"
  echo "ok: $* -> $msg" | head -n 1
}
check "cannot load plug-in" info "$tmp/missing.so"
check "cannot load plug-in" info "$tmp/fake.so"
check "bad.wav" run "$plugin" --in "$tmp/bad.wav"
check "cannot open" run "$plugin" --in "$tmp/none.wav"
check "unknown option" run "$plugin" --gen sine:100 --frobnicate
check "needs exactly one" run "$plugin"
