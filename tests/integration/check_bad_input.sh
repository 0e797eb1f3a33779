#!/usr/bin/env bash
# Files and plug-ins that cannot be loaded give a clear message and
# qarn-host's error status 2, never a crash (which exits with another status).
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
  [ "$status" = 2 ] || fail "exit status $status, expected 2, for: $*"
  grep -q "$want" <<<"$msg" || fail "no '$want' in: $msg"
  echo "ok: $* -> $msg" | head -n 1
}
check "cannot load plug-in" info "$tmp/missing.so"
check "cannot load plug-in" info "$tmp/fake.so"
check "bad.wav" run "$plugin" --in "$tmp/bad.wav"
check "cannot open" run "$plugin" --in "$tmp/none.wav"
check "unknown option" run "$plugin" --gen sine:100 --frobnicate
check "needs exactly one" run "$plugin"
