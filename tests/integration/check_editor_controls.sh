#!/usr/bin/env bash
# The analyzer's full editor (the .so natively, the .dll under Wine) as a user meets it: every mode with
# its picture and bottom row, the freeze switch, the mode menu and wheel,
# MIDI learn through the context menu, the pointer readout, and a mode
# change from the host.
# usage: check_editor_controls.sh native|wine HOST PLUGIN QARN_XSHOT [DOCS_DIR]
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
docs=${5:-}
tmp=$(mktemp -d)
trap 'editor_stop; rm -rf "$tmp" "$editor_dir"' EXIT
row=316  # the middle of the bottom row (y 310..322)

# A control's place in the row is drawn (not black) or empty. A capture can
# meet the GL window between two frames, and a busy machine may paint a page
# late, so the whole row is looked at again for up to two seconds.
drawn_once() { [ "$(editor_mean $(($1 + 20)) 310 40 12)" != "#000000" ]; }  # the slot's middle
row_once() {  # row_once x... : sets $mismatch to what differs, if anything
  local x
  mismatch=""
  for x in 200 292 385 463 540; do
    if [[ " $* " == *" $x "* ]]; then
      drawn_once "$x" || { mismatch="no control at x = $x"; return 1; }
    else
      ! drawn_once "$x" || { mismatch="a control at x = $x"; return 1; }
    fi
  done
  drawn_once 10 && drawn_once 105 || { mismatch="freeze or mode missing"; return 1; }
}
row_is() {  # row_is NAME x... : exactly these option slots are drawn
  local name=$1 i
  shift
  for i in $(seq 8); do
    row_once "$@" && return 0
    sleep 0.25
  done
  fail "$name: $mismatch"
}
# The picture area is not all black; a busy machine may be a picture late.
pictured() {  # pictured NAME SHOT
  local i
  for i in 1 2 3 4 5; do
    [ "$(editor_mean 0 0 720 300)" != "#000000" ] && return 0
    sleep 0.3
    editor_shot "$2"
  done
  fail "$1: no picture"
}
# Opens a control's menu, the N-th menu of the run.
open_menu() {  # open_menu X N [BUTTON]
  editor_click "$1" $row "${3:-1}"
  editor_expect_err '[menu]' "$2" 5
}
# VST 2.4 hosts get a display cut to 7 characters, VST 3 hosts the whole text.
spectrum=spectru
case $plugin in *.vst3 | *.vst3/ | *.clap) spectrum=spectrum ;; esac
param() { editor_out | grep -q "param $1: name=\"$2\" label=\"\" display=\"$3\"" || fail "$2 is not $3: $(editor_out | grep "param $1:")"; }

# ---- Every mode: its picture and its bottom row; a mode change from the host
# switches the page at the next paint.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --seconds 29 \
  --at 5:set:4=0.25 --at 10:set:4=0.5 --at 15:set:4=0.75 --at 20:set:4=1 || fail "editor did not open: $(editor_err)"
names=(spectrum bargraph scope phase sonogram)
rows=("200 292 385 463" "463 540" "200 292" "200 292 540" "200 292 385")
start=$(date +%s.%N)
for m in 0 1 2 3 4; do
  # A second and a half after each change; the checks, waiting for a late
  # page, take at most three and a half more.
  sleep "$(awk -v s="$start" -v m=$m -v now="$(date +%s.%N)" 'BEGIN { d = s + 5 * m + 1.5 - now; print (d > 0 ? d : 0) }')"
  name=${names[$m]}
  editor_shot "$tmp/$name.png"
  pictured "$name" "$tmp/$name.png"
  [ -n "$docs" ] && cp "$tmp/$name.png" "$docs/mode-$name.png"
  row_is "$name" ${rows[$m]}
  echo "$name: picture and bottom row ok"
done
editor_wait 30 || fail "host did not end"

# ---- freeze and mode with real clicks, the mode menu and the wheel.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --log --print-params --seconds 16 \
  --at 10:set:4=0 || fail "editor did not reopen"
start=$(date +%s.%N)
# Equal pictures after the click mean something only if they moved before it.
sleep 1
editor_shot "$tmp/live1.png"
sleep 1
editor_shot "$tmp/live2.png"
! cmp -s "$tmp/live1.png" "$tmp/live2.png" || fail "the picture does not move before freeze"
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

open_menu 145 1 || fail "no menu for mode"
editor_err | grep -qF '[menu] items="spectrum|bargraph|scope|phase|sonogram|-|&Reset to default (spectrum)|-|MIDI &Learn|MIDI &Unlearn (disabled)"' \
  || fail "mode menu: $(editor_err | grep '^\[menu\]' | tail -1)"
sleep 0.5
xdotool key --delay 150 Down Down Down Return
editor_expect_err 'automate 4 0.500000' 1 5 || fail "choosing scope did not set mode"
sleep 0.5
row_is "scope (chosen)" 200 292
echo "mode menu: entries, scope chosen, page switched"

editor_click 145 $row 5
editor_expect_err 'automate 4 0.750000' 1 5 || fail "wheel down did not step to phase"
# The host puts mode back to the first step at 10 s; a notch up stays there.
sleep "$(awk -v s="$start" -v now="$(date +%s.%N)" 'BEGIN { d = s + 10.5 - now; print (d > 0 ? d : 0) }')"
case $plugin in
  *.clap)
    # A CLAP plug-in sends a value only when it changed: the notch is a gesture alone.
    ends=$(editor_err | grep -cF '[host] endEdit 4')
    editor_click 145 $row 4
    editor_expect_err '[host] endEdit 4' $((ends + 1)) 5 || fail "wheel up at the first step sent no gesture" ;;
  *)
    editor_click 145 $row 4
    editor_expect_err 'automate 4 0.000000' 1 5 || fail "wheel up at the first step sent no gesture" ;;
esac
echo "wheel: steps, stays at the first step"

# ---- The pointer over the spectrum: the readout box beside it, stopping at
# x = 625; gone once the pointer leaves. The picture is frozen, so each box's
# place is looked at with the pointer off the picture and on it; the places
# leave out the crosshair's lines, which move with the pointer too.
top="372 3 88 10" side="627 70 80 12"
xdotool mousemove --sync $((EDITOR_X + 360)) $((EDITOR_Y + 600))
sleep 0.6
off_top=$(editor_mean $top) off_side=$(editor_mean $side)
xdotool mousemove --sync $((EDITOR_X + 360)) $((EDITOR_Y + 1))
sleep 0.5
[ "$(editor_mean $top)" != "$off_top" ] || fail "no readout beside the pointer"
xdotool mousemove --sync $((EDITOR_X + 710)) $((EDITOR_Y + 100))
sleep 0.5
[ "$(editor_mean $side)" != "$off_side" ] || fail "no readout box at the right edge"
editor_shot "$tmp/readout.png"
xdotool mousemove --sync $((EDITOR_X + 360)) $((EDITOR_Y + 600))
sleep 0.6
editor_shot "$tmp/left.png"
[ "$(editor_mean $side)" = "$off_side" ] || fail "the readout stayed after the pointer left"
echo "readout: beside the pointer, at the edge, gone after leaving"
editor_wait 30 || fail "host did not end"
param 2 freeze on
param 4 mode $spectrum

# ---- MIDI learn: the context menu, the controller that maps it, unlearn
# shown, the controller moving the parameter; a click cancels learning.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --log --print-params --seconds 19 \
  --at 9:midi:cc:1:7:0 --at 16:midi:cc:1:7:127 || fail "editor did not open for learning"
start=$(date +%s.%N)
# Hovering changes the control's look too, and a context menu may end the
# hover (Wine's does): both looks are taken with the pointer off the editor.
# Right of the editor, on the screen whatever its size (a --sync move to a
# place the screen clamps never ends).
off_editor() { xdotool mousemove $((EDITOR_X + EDITOR_W + 40)) $((EDITOR_Y + 20)) sleep 0.2; }
off_editor
sleep 1.5
before=$(editor_mean 10 310 80 12)
xdotool mousemove --sync $((EDITOR_X + 50)) $((EDITOR_Y + row))
# Wine takes a moment to see the pointer come back into its window.
sleep 1.5
open_menu 50 1 3 || fail "no context menu on freeze"
editor_err | grep -qF '[menu] items="&Reset to default (off)|-|MIDI &Learn|MIDI &Unlearn (disabled)"' \
  || fail "freeze context menu: $(editor_err | grep '^\[menu\]' | tail -1)"
sleep 0.5
xdotool key --delay 150 l
sleep 0.5
off_editor
sleep 1
# "..learning.." is white text alone: no label in the accent colour beside it
# (the look of a control whose menu is still open).
learning=$(editor_mean 10 310 80 12)
r=$((16#${learning:1:2})) g=$((16#${learning:3:2})) b=$((16#${learning:5:2}))
[ "$learning" != "$before" ] && [ "$r" -gt 8 ] && [ $(((r - g) * (r - g))) -le 4 ] && [ $(((g - b) * (g - b))) -le 4 ] ||
  fail "freeze does not show that it is learning: $learning, $before before"
# The controller arrives at 9 s, a menu under Wine takes a second or two.
sleep "$(awk -v s="$start" -v now="$(date +%s.%N)" 'BEGIN { d = s + 9.5 - now; print (d > 0 ? d : 0) }')"
open_menu 50 2 3 || fail "no second context menu"
editor_err | grep '^\[menu\]' | tail -n 1 | grep -qF 'MIDI &Unlearn (chan:1, cc:7)' \
  || fail "not mapped: $(editor_err | grep '^\[menu\]' | tail -1)"
sleep 0.5
xdotool key Escape
# Learning "mode" and clicking it cancels the learning before its menu opens.
sleep 0.5
open_menu 145 3 3 || fail "no context menu on mode"
sleep 0.5
xdotool key --delay 150 l
sleep 0.5
# The click must come before the controller at 16 s to show anything.
awk -v s="$start" -v now="$(date +%s.%N)" 'BEGIN { exit !(now - s < 15.5) }' \
  || fail "too slow: learning mode was not cancelled before the controller at 16 s"
open_menu 145 4 || fail "no menu after the click"
sleep 0.5
xdotool key Escape
editor_wait 30 || fail "host did not end"
# Mapped with value 0 at 9 s, moved to on by the controller at 16 s; had the
# click not cancelled learning, the controller would have gone to mode.
param 2 freeze on
editor_out | grep -q "param 4: name=\"mode\" label=\"\" display=\"$spectrum\" value=0.000000" || fail "mode changed"
echo "MIDI learn: learning look, mapped to cc 7 on channel 1, moved by it, cancelled by a click"
echo "editor controls: ok"
