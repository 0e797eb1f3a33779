#!/usr/bin/env bash
# qarn-render's pictures start from the plug-in's own values, whatever the
# user saved as defaults; --user-defaults starts from the saved ones. The
# saved defaults here say "freeze: on", which no picture could hide.
# The folder of an --out prefix is made when missing.
# Usage: check_render.sh native QARN-HOST PLUGIN.so QARN-RENDER
. "$(dirname "$0")/common.sh"
host=$2 plugin=$3 render=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
config=$XDG_CONFIG_HOME
export HOME=$tmp/home  # the fallback when XDG_CONFIG_HOME is unusable

"$host" run "$plugin" --gen sine:1000 --seconds 0.5 --out "$tmp/sine.wav" >/dev/null
picture() {  # NAME [OPTIONS...]: one spectrum picture of the sine
  local name=$1
  shift
  "$render" "$tmp/sine.wav" --out "$tmp/$name.png" --mode spectrum "$@" >/dev/null ||
    fail "qarn-render $* failed"
}
same() { cmp -s "$tmp/$1.png" "$tmp/$2.png"; }

picture plain
picture asked_frozen --set freeze=on
same plain asked_frozen && fail "a frozen picture looks like a running one: the check shows nothing"

# The defaults file that "Save defaults..." writes: the bank chunk, here
# the .fxb's body, freeze (parameter 2) on.
"$host" info "$plugin" --set 2=1 --print-params --save-fxb "$tmp/frozen.fxb" |
  grep -q 'param 2: name="freeze" label="" display="on"' || fail "cannot set freeze on"
mkdir -p "$config/Halvorix"
tail -c +161 "$tmp/frozen.fxb" >"$config/Halvorix/Qarn Analyzer.defaults"
"$host" info "$plugin" --print-params | grep -q 'param 2: name="freeze" label="" display="on"' ||
  fail "a new instance does not start frozen from the saved defaults"

picture saved_frozen
same plain saved_frozen || fail "the user's defaults file changed qarn-render's picture"
picture user_defaults --user-defaults
same asked_frozen user_defaults || fail "--user-defaults did not start from the saved defaults"
picture user_defaults_set --user-defaults --set freeze=off
same plain user_defaults_set || fail "--set does not apply over the saved defaults"

# A prefix in a folder not made yet, as the guide's example writes it.
"$render" "$tmp/sine.wav" --out "$tmp/frames/sono" --mode sonogram --every 250 >/dev/null ||
  fail "qarn-render does not make the folder of its --out prefix"
[ -f "$tmp/frames/sono-0002.png" ] || fail "no second picture in frames/"

help=$("$render" --help) || fail "--help failed"
grep -q -- '--user-defaults' <<<"$help" || fail "--help does not name --user-defaults"
echo "qarn-render defaults: ok"
