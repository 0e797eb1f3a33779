#!/usr/bin/env bash
# The analyzer's editor in qarn-host's window under Wine, seen from the X
# side as a user sees it.
# usage: check_editor.sh wine HOST.exe PLUGIN.dll QARN_XSHOT
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
tmp=$(mktemp -d)
trap 'editor_stop; rm -rf "$tmp" "$editor_dir"' EXIT
flags=$(run_host "$host" info "$plugin" | tr -d '\r' | sed -n 's/^flags: //p')
[ -n "$flags" ] || fail "no flags from info"

if [ $((flags & 1)) -eq 0 ]; then
  # No editor yet: the host says so plainly and opens no window.
  if editor_start "$host" editor "$plugin" --gen music --seconds 5; then
    fail "an editor line without an editor"
  fi
  [ "$EDITOR_STATUS" = 2 ] || fail "exit status $EDITOR_STATUS, expected 2"
  editor_err | grep -q 'has no editor' || fail "no clear message: $(editor_err)"
  echo "editor: none yet (flag clear), host exits 2"
  exit 0
fi

# ---- Editor checks: fill in as the editor grows. ----
editor_start "$host" editor "$plugin" --gen music --log --seconds 60 || fail "editor did not open: $(editor_err)"
[ "$EDITOR_W,$EDITOR_H" = 720,330 ] || fail "editor size $EDITOR_W,$EDITOR_H"
sleep 2
editor_shot "$tmp/editor.png" 40
# The picture is not all black once audio runs.
[ "$(editor_mean 0 0 720 300)" != "#000000" ] || fail "display area is black"
editor_stop
echo "editor: ok"
