#!/usr/bin/env bash
# qarn-host's editor command with a stand-in plug-in whose GL picture shows
# what reached it: the window, the X-side screenshots, real input, menu
# reports, message box answers in sequence, automation, MIDI and audio.
# usage: check_editor_host.sh wine HOST.exe STANDIN.dll QARN_XSHOT
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
tmp=$(mktemp -d)
trap 'editor_stop; rm -rf "$tmp" "$editor_dir"' EXIT
expect() { [ "$2" = "$3" ] || fail "$1: $2, expected $3"; }

editor_start "$host" editor "$plugin" --gen music --log --answer cancel,ok --print-params \
  --at 1:set:0=0.5 --at 1:midi:cc:1:7:100 --at 1.5:shot:"$tmp/shot.png" --at 14:close ||
  fail "editor did not open: $(editor_err)"
expect size "$EDITOR_W,$EDITOR_H" 720,330
sleep 3
# Parameter 0 from the GUI thread, CC 7 through the audio thread, audio running.
expect left "$(editor_probe 100 100)" "#7F0000"
expect right "$(editor_probe 500 100)" "#00FFC8"
expect corner "$(editor_mean 630 300 90 30)" "#0000FF"
# A click automates parameter 0 with an edit gesture.
editor_click 20 20
editor_expect_err '[host] endEdit 0' || fail "no end of the edit gesture"
editor_err | grep -A2 '^\[host\] beginEdit 0' | tr '\n' ' ' |
  grep -q 'beginEdit 0 \[host\] automate 0 1.000000 \[host\] endEdit 0' || fail "no gesture: $(editor_err)"
# The corner opens a menu: reported, drawn above the editor, not pressed.
menu='[menu] items="Copy|Paste (disabled)|-|About..."'
editor_click 700 320
editor_expect_err "$menu" || fail "menu: $(editor_err)"
editor_shot "$tmp/menu.png" 100
[ "$(editor_mean 705 335 10 20 100)" != "#000000" ] || fail "menu not on top in the composed shot"
# About twice: the first box is answered Cancel, the second OK.
for n in 1 2; do
  if [ $n = 2 ]; then
    editor_click 600 200 3 # pointer away and back: a click where it already is may be lost
    editor_click 700 320
    editor_expect_err "$menu" 2 || fail "second menu: $(editor_err)"
  fi
  xdotool key Up Return
  editor_expect_err '[dialog] caption="Stand-in" text="Proceed?"' $n || fail "dialog $n: $(editor_err)"
done
editor_expect_err 'automate 1 1.000000' || fail "OK did not automate: $(editor_err)"
expect answers "$(editor_err | sed -n 's/^\[dialog\].*answer=//p' | tr '\n' ' ')" "2 1 "
expect automate1 "$(editor_err | grep -c 'automate 1 ')" 1
# Closed by the window's close message; the state printed at the end.
kill -0 "$EDITOR_PID" 2>/dev/null || fail "host ended early"
editor_wait 60 || fail "host did not close"
expect status "$EDITOR_STATUS" 0
editor_out | grep -q '^shot: ' && [ -s "$tmp/shot.png" ] || fail "no shot"
editor_out | grep -q '^param 0: .*value=1.000000' || fail "param 0 at the end"
editor_out | grep -q '^param 1: .*value=1.000000' || fail "param 1 at the end"
# Real-time pacing: 48000 / 512 = 93.75 blocks a second, not a burst.
rate=$(editor_err | sed -n 's/^\[host\] audio: [0-9]* blocks in [0-9.]* s, \([0-9.]*\) a second$/\1/p')
awk -v r="$rate" 'BEGIN { exit !(r > 85 && r < 100) }' || fail "audio blocks a second: '$rate'"
echo "editor host: ok"
