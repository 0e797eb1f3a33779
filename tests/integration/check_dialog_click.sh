#!/usr/bin/env bash
# The Linux plug-in's own message box on the X display, answered by a click
# on its button as a user would: a damaged chunk's error without an editor,
# then a foreign chunk's question, where No keeps the state.
# usage: check_dialog_click.sh native HOST PLUGIN.so
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/state-lib.sh"
. "$(dirname "$0")/x-env.sh"
host=$2 plugin=$3
tmp=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
fresh_chunk=$(QARN_DIALOG_ANSWER=ok DISPLAY= "$host" info "$plugin" --print-chunk bank 2>/dev/null | grep '^chunk bank:')

# click_answer CAPTION N: waits for the box, checks that it is drawn, clicks
# its N-th button (1: the default) and waits for the host to end.
click_answer() {
  local win="" x y w h rect
  for _ in $(seq 100); do
    win=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && xprop -id "$win" _QARN_DIALOG_BUTTON_RECTS 2>/dev/null | grep -q '"' && break
    win=""
    sleep 0.1
  done
  [ -n "$win" ] || fail "no message box \"$1\""
  eval "$(xdotool getwindowgeometry --shell "$win")"  # X Y WIDTH HEIGHT
  # A busy machine may paint the box late: look again for up to three seconds.
  local drawn=0
  for _ in $(seq 10); do
    sleep 0.3
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$tmp/box.png"
    [ "$(convert "$tmp/box.png" -format '%[fx:standard_deviation>0.02]' info:)" = 1 ] && drawn=1 && break
  done
  [ "$drawn" = 1 ] || fail "$1: the box is blank"
  rect=$(xprop -id "$win" _QARN_DIALOG_BUTTON_RECTS | sed -E 's/.*"(.*)"/\1/' | tr ' ' '\n' | sed -n "${2}p")
  IFS=, read -r x y w h <<<"$rect"
  [ -n "$h" ] || fail "$1: no button $2"
  xdotool mousemove $((X + x + w / 2 - 1)) $((Y + y + h / 2)) sleep 0.05 \
    mousemove $((X + x + w / 2)) $((Y + y + h / 2)) sleep 0.05 click 1
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null || fail "$1: the host still waits after the click"
  wait "$pid" || fail "$1: host failed"
  pid=""
}

make_fxb 753d8c28050000 "$tmp/damaged.fxb"
"$host" info "$plugin" --load "$tmp/damaged.fxb" --answer user --print-chunk bank >"$tmp/out" 2>"$tmp/err" &
pid=$!
click_answer "Qarn Analyzer error" 1
grep -qF '[dialog] caption="Qarn Analyzer error" text="Error loading chunk: No header"' "$tmp/err" \
  || fail "damaged chunk: $(cat "$tmp/err")"
[ "$(grep '^chunk bank:' "$tmp/out")" = "$fresh_chunk" ] || fail "damaged chunk: state changed"
echo "damaged chunk: the box drawn, OK clicked, state unchanged"

make_fxb "$(chunk_header)$(rec_owner "Other Analyzer")$(rec_value 4 32000)" "$tmp/foreign.fxb"
"$host" info "$plugin" --load "$tmp/foreign.fxb" --answer user --print-chunk bank >"$tmp/out" 2>"$tmp/err" &
pid=$!
click_answer "Qarn Analyzer" 2
[ "$(grep '^chunk bank:' "$tmp/out")" = "$fresh_chunk" ] || fail "foreign chunk: No changed the state"
echo "foreign chunk: No clicked, state unchanged"
