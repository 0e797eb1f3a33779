#!/usr/bin/env bash
# Keys belong to the host: with the pointer over the editor, a key pressed
# reaches qarn-host's window, which has the focus and takes keys as a
# host's does (Space: play).
# usage: check_editor_keys.sh native HOST PLUGIN QARN_XSHOT
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
trap 'editor_stop; rm -rf "$editor_dir"' EXIT

editor_start "$host" editor "$plugin" --gen music --rate 48000 --seconds 8 \
  || fail "editor did not open: $(editor_err)"
sleep 1
# Over the picture, then over the row of controls.
for spot in "360 150" "300 315"; do
  read -r x y <<<"$spot"
  xdotool mousemove $((EDITOR_X + x)) $((EDITOR_Y + y))
  sleep 0.3
  before=$(editor_out | grep -c '^key: space$' || true)
  xdotool key space
  for _ in $(seq 30); do
    [ "$(editor_out | grep -c '^key: space$' || true)" -gt "$before" ] && break
    sleep 0.1
  done
  [ "$(editor_out | grep -c '^key: space$' || true)" -gt "$before" ] \
    || fail "Space with the pointer at $x,$y over the editor never reached the host's window"
done
editor_stop
echo "editor keys: ok"
