#!/usr/bin/env bash
# The analyzer's full editor under Wine as a user meets it: every mode with
# its picture and bottom row, the freeze switch, the mode menu and wheel,
# MIDI learn through the context menu, the pointer readout, and a mode
# change from the host.
# usage: check_editor_controls.sh wine HOST.exe PLUGIN.dll QARN_XSHOT [DOCS_DIR]
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
docs=${5:-}
tmp=$(mktemp -d)
trap 'editor_stop; rm -rf "$tmp" "$editor_dir"' EXIT
row=316  # the middle of the bottom row (y 310..322)

# A control's place in the row is drawn (not black) or empty.
drawn() { [ "$(editor_mean "$1" 310 80 12)" != "#000000" ]; }
row_is() {  # row_is NAME x... : exactly these option slots are drawn
  local name=$1 x
  shift
  for x in 200 292 385 463 540; do
    if [[ " $* " == *" $x "* ]]; then
      drawn "$x" || fail "$name: no control at x = $x"
    else
      drawn "$x" && fail "$name: a control at x = $x"
    fi
  done
  drawn 10 && drawn 105 || fail "$name: freeze or mode missing"
}
param() { editor_out | grep -q "param $1: name=\"$2\" label=\"\" display=\"$3\"" || fail "$2 is not $3: $(editor_out | grep "param $1:")"; }

# ---- Every mode: its picture and its bottom row; a mode change from the host
# switches the page at the next paint.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --seconds 19 \
  --at 3:set:4=0.25 --at 6:set:4=0.5 --at 9:set:4=0.75 --at 12:set:4=1 || fail "editor did not open: $(editor_err)"
names=(spectrum bargraph scope phase sonogram)
rows=("200 292 385 463" "463 540" "200 292" "200 292 540" "200 292 385")
for m in 0 1 2 3 4; do
  sleep $([ $m = 0 ] && echo 2 || echo 3)
  name=${names[$m]}
  editor_shot "$tmp/$name.png"
  [ -n "$docs" ] && cp "$tmp/$name.png" "$docs/mode-$name.png"
  [ "$(editor_mean 0 0 720 300)" != "#000000" ] || fail "$name: no picture"
  row_is "$name" ${rows[$m]}
  echo "$name: picture and bottom row ok"
done
editor_wait 30 || fail "host did not end"

# ---- freeze and mode with real clicks, the mode menu and the wheel.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --log --print-params --seconds 14 \
  || fail "editor did not reopen"
sleep 2
editor_click 400 150  # the first click into a fresh window only activates it
sleep 0.5
editor_click 50 $row
editor_expect_err 'automate 2 1.000000' 1 5 || fail "freeze click did not automate: $(editor_err | tail -3)"
editor_err | grep -E '^\[host\] (beginEdit|automate|endEdit) 2' | head -n 3 | tr '\n' '|' \
  | grep -qx '\[host\] beginEdit 2|\[host\] automate 2 1.000000|\[host\] endEdit 2|' || fail "freeze is not one gesture"
sleep 1
editor_shot "$tmp/frozen1.png"
sleep 1
editor_shot "$tmp/frozen2.png"
cmp -s "$tmp/frozen1.png" "$tmp/frozen2.png" || fail "the picture changes while frozen"
echo "freeze: one gesture, picture stops"

editor_click 145 $row
editor_expect_err '[menu]' 1 5 || fail "no menu for mode"
editor_err | grep -qF '[menu] items="spectrum|bargraph|scope|phase|sonogram|-|&Reset to default (spectrum)|-|MIDI &Learn|MIDI &Unlearn (disabled)"' \
  || fail "mode menu: $(editor_err | grep '^\[menu\]' | tail -1)"
sleep 0.5
xdotool key --delay 150 Down Down Down Return
editor_expect_err 'automate 4 0.500000' 1 5 || fail "choosing scope did not set mode"
sleep 0.5
row_is "scope (chosen)" 200 292
echo "mode menu: entries, scope chosen, page switched"

xdotool mousemove --sync $((EDITOR_X + 145)) $((EDITOR_Y + row)) click 5
editor_expect_err 'automate 4 0.750000' 1 5 || fail "wheel down did not step to phase"
editor_click 145 $row
editor_expect_err '[menu]' 2 5 || fail "no second mode menu"
sleep 0.5
xdotool key --delay 150 Down Return  # spectrum
editor_expect_err 'automate 4 0.000000' 1 5 || fail "choosing spectrum did not set mode"
sleep 0.3
xdotool mousemove --sync $((EDITOR_X + 145)) $((EDITOR_Y + row)) click 4
editor_expect_err 'automate 4 0.000000' 2 5 || fail "wheel up at the first step sent no gesture"
echo "wheel: steps, stays at the first step"

# ---- The pointer over the spectrum: the readout box beside it, stopping at
# x = 625; gone once the pointer leaves.
xdotool mousemove --sync $((EDITOR_X + 360)) $((EDITOR_Y + 1))
sleep 0.5
box=$(editor_mean 372 1 88 12)
[ "$box" != "$(editor_mean 372 30 88 12)" ] || fail "no readout beside the pointer"
xdotool mousemove --sync $((EDITOR_X + 710)) $((EDITOR_Y + 100))
sleep 0.5
edge=$(editor_mean 627 70 90 12)
[ "$edge" != "$(editor_mean 627 150 90 12)" ] || fail "no readout box at the right edge"
editor_shot "$tmp/readout.png"
xdotool mousemove --sync $((EDITOR_X + 360)) $((EDITOR_Y + 600))
sleep 0.6
editor_shot "$tmp/left.png"
[ "$(editor_mean 627 70 90 12)" != "$edge" ] || fail "the readout stayed after the pointer left"
echo "readout: beside the pointer, at the edge, gone after leaving"
editor_wait 30 || fail "host did not end"
param 2 freeze on
param 4 mode spectru

# ---- MIDI learn: the context menu, the controller that maps it, unlearn
# shown, the controller moving the parameter; a click cancels learning.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --log --print-params --seconds 14 \
  --at 5:midi:cc:1:7:0 --at 9:midi:cc:1:7:127 || fail "editor did not open for learning"
sleep 2
editor_click 400 150
sleep 0.5
before=$(editor_mean 10 310 80 12)
editor_click 50 $row 3
editor_expect_err '[menu]' 1 5 || fail "no context menu on freeze"
editor_err | grep -qF '[menu] items="&Reset to default (off)|-|MIDI &Learn|MIDI &Unlearn (disabled)"' \
  || fail "freeze context menu: $(editor_err | grep '^\[menu\]' | tail -1)"
sleep 0.5
xdotool key --delay 150 l
sleep 1
[ "$(editor_mean 10 310 80 12)" != "$before" ] || fail "freeze does not show that it is learning"
sleep 3  # the controller arrives at 5 s
editor_click 50 $row 3
editor_expect_err '[menu]' 2 5 || fail "no second context menu"
editor_err | grep '^\[menu\]' | tail -n 1 | grep -qF 'MIDI &Unlearn (chan:1, cc:7)' \
  || fail "not mapped: $(editor_err | grep '^\[menu\]' | tail -1)"
xdotool key Escape
# Learning "mode" and clicking it cancels the learning before its menu opens.
sleep 0.5
editor_click 145 $row 3
editor_expect_err '[menu]' 3 5 || fail "no context menu on mode"
sleep 0.5
xdotool key --delay 150 l
sleep 0.5
editor_click 145 $row
editor_expect_err '[menu]' 4 5 || fail "no menu after the click"
xdotool key Escape
editor_wait 30 || fail "host did not end"
# Mapped with value 0 at 5 s, moved to on by the controller at 9 s; had the
# click not cancelled learning, the controller would have gone to mode.
param 2 freeze on
editor_out | grep -q 'param 4: name="mode" label="" display="spectru" value=0.000000' || fail "mode changed"
echo "MIDI learn: learning look, mapped to cc 7 on channel 1, moved by it, cancelled by a click"
echo "editor controls: ok"
