#!/usr/bin/env bash
# The editor's size as a user changes it (the .so natively, the .dll under
# Wine): the Size submenu of the plug-in menu chosen by mouse, the window
# resized by a host that agrees and the editor drawn anew at 150 and 200 %,
# a host that refuses (the size waits for the next open, said once), and
# on X11 Auto from Xft.dpi.
# usage: check_editor_size.sh native|wine HOST PLUGIN QARN_XSHOT
#
# On a display of its own, large enough for the editor at 200 % and its
# menus, where Xft.dpi may be changed without touching other tests.
unset DISPLAY
n=${QARN_SIZE_DISPLAY:-83}
while xdpyinfo -display ":$n" >/dev/null 2>&1 || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export QARN_XVFB_DISPLAY=$n QARN_XVFB_SCREEN=1920x1200x24
# Wine takes the screen's size from the display its desktop process started
# on: with the server of the shared test display (1280 x 1024) a new window
# at 200 % is only 1286 pixels wide. A prefix of its own gives this display
# a Wine server and desktop of its own, and leaves the shared one alone.
[ "$1" != wine ] || export WINEPREFIX=${TMPDIR:-/tmp}/qarn-wine-size-prefix
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
xvfb_pid=$(pgrep -f "^Xvfb :$n " || true)
[ -n "$xvfb_pid" ] || fail "no X server started on :$n"
tmp=$(mktemp -d)
if [ "$mode" = wine ]; then
  appdata=$(winepath -u "$(wine_run cmd /c echo %APPDATA% | tr -d '\r')")
else
  appdata=$XDG_CONFIG_HOME
fi
settings="$appdata/Halvorix/Qarn Analyzer.settings"
rm -f "$settings"
spy=""
cleanup() {
  [ -z "$spy" ] || kill "$spy" 2>/dev/null || true
  editor_stop
  rm -rf "$tmp" "$editor_dir"
  rm -f "$settings"
  # Wine's desktop process lives on this display: its server goes first.
  [ "$mode" != wine ] || wine_stop
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

pct=100
sc() { echo $((($1 * pct + 50) / 100)); }  # a 100 % length at $pct, halves up
black=#000000
screen_click() {  # a click at root coordinates, arriving from a pixel away
  xdotool mousemove $(($1 - 1)) "$2" sleep 0.05 mousemove "$1" "$2" sleep 0.05 click 1
}
menus() { editor_err | grep -c '^\[menu\]' || true; }
# The client size the host last gave its window, as the host reports it.
host_resized() {
  read -r EDITOR_W EDITOR_H < <(editor_out | sed -n 's/^resized: size=\([0-9]*\),\([0-9]*\)$/\1 \2/p' | tail -n 1)
}
menu_at() { editor_err | grep '^\[menu-at\]' | sed -n "${1}p" | sed 's/^\[menu-at\] //; s/,/ /g'; }

# choose_size ROW: the corner menu, a rest on its last entry (Size), then a
# click on row ROW of the submenu (0 Auto, 1 100 %, 2 125 %, 3 150 % ...).
choose_size() {
  local before mx my mw mh
  before=$(menus)
  # Under Wine a click that lands while the window is still being placed is
  # lost now and then, more often on a loaded machine: click again, as a
  # user would, before failing, and say where the pointer was.
  local try
  for try in 1 2 3 4; do
    editor_click $((EDITOR_W - 5)) $((EDITOR_H - 5))
    editor_expect_err '[menu]' $((before + 1)) 5 && break
    [ "$try" -lt 4 ] || fail "no plug-in menu; pointer: $(xdotool getmouselocation 2>&1), editor $EDITOR_WINDOW at $EDITOR_X,$EDITOR_Y: $(xwininfo -id "$EDITOR_WINDOW" 2>&1 | grep -E 'Absolute|Width|Height|Map State' | tr -s ' \n' ' '); root: $(xwininfo -root 2>&1 | grep -o 'Window id: 0x[0-9a-f]*')"
    # The pointer through the window's middle first, as a hand would come.
    xdotool mousemove $((EDITOR_X + EDITOR_W / 2)) $((EDITOR_Y + EDITOR_H / 2)) sleep 0.3
  done
  sleep 0.5
  read -r mx my mw mh < <(menu_at $((before + 1)))
  xdotool mousemove $((mx + mw / 2)) $((my + mh - 12))
  editor_expect_err '[menu]' $((before + 2)) 10 || fail "no Size submenu"
  editor_err | grep '^\[menu\]' | sed -n "$((before + 2))p" \
    | grep -qF '[menu] items="Auto (' || fail "not the Size submenu: $(editor_err | grep '^\[menu\]' | tail -1)"
  sleep 0.5
  read -r mx my mw mh < <(menu_at $((before + 2)))
  screen_click $((mx + mw / 2)) $((my + (2 * $1 + 1) * mh / 16))
}

# The sizes of the plug-in's own window as the X server has it, "WxH" a
# line: natively its window ("Qarn Analyzer") inside the host's; under Wine
# the offscreen windows GL draws into (children of 1 x 1 windows at -1,-1).
plugin_window_sizes() {
  local top
  if [ "$mode" = native ]; then
    xwininfo -tree -id "$EDITOR_WINDOW" |
      awk '/"Qarn Analyzer"/ && match($0, / [0-9]+x[0-9]+\+/) { print substr($0, RSTART + 1, RLENGTH - 2) }'
  else
    for top in $(xwininfo -root -children | awk '$1 ~ /^0x/ && / 1x1\+-1\+-1 / { print $1 }'); do
      xwininfo -children -id "$top" |
        awk '$1 ~ /^0x/ && match($0, / [0-9]+x[0-9]+\+/) { print substr($0, RSTART + 1, RLENGTH - 2) }'
    done
  fi
}

# expect_editor PERCENT: the plug-in's window has the size and the editor is
# drawn at it: a live picture over the whole width, the black frame, the
# bottom row's controls at their scaled places (and nothing around them),
# the logo in the scaled corner. A busy machine may be a picture late.
expect_editor() {
  pct=$1
  local w h why="" i x
  w=$(sc 720) h=$(sc 330)
  [ "$EDITOR_W,$EDITOR_H" = "$w,$h" ] || fail "$pct %: the host's window is $EDITOR_W,$EDITOR_H, not $w,$h"
  for i in $(seq 10); do
    why=""
    editor_shot "$tmp/$pct-a.png"
    sleep 0.3
    editor_shot "$tmp/$pct-b.png"
    [ "$(editor_mean 0 0 720 "$(sc 300)")" != $black ] || why="no picture"
    [ "$pct" = 100 ] || [ "$(editor_mean 720 0 $((w - 720)) "$(sc 300)")" != $black ] || why="no picture beyond 720"
    ! cmp -s "$tmp/$pct-a.png" "$tmp/$pct-b.png" || why="the picture stands still"
    [ "$(editor_mean 0 "$(sc 300)" "$(sc 630)" "$(sc 9)")" = $black ] || why="no black frame above the row"
    [ "$(editor_mean 0 "$(sc 323)" "$(sc 630)" $((h - $(sc 323))))" = $black ] || why="no black frame below the row"
    for x in 10 105 200 292 385 463; do
      [ "$(editor_mean "$(sc $((x + 20)))" "$(sc 310)" "$(sc 40)" "$(sc 12)")" != $black ] || why="no control at $x"
    done
    [ "$(editor_mean "$(sc 560)" "$(sc 310)" "$(sc 40)" "$(sc 12)")" = $black ] || why="a control at 540"
    logo=$(editor_mean $((w - $(sc 90))) $((h - $(sc 30))) "$(sc 90)" "$(sc 30)")
    [ $((16#${logo:1:2})) -lt $((16#${logo:3:2})) ] && [ $((16#${logo:1:2})) -lt $((16#${logo:5:2})) ] \
      || why="no logo in the accent colour in the corner: $logo"
    plugin_window_sizes | grep -qx "${w}x$h" || why="the plug-in's window is $(plugin_window_sizes | tr '\n' ' '), not ${w}x$h"
    [ -z "$why" ] && return 0
    sleep 0.5
  done
  fail "$pct %: $why"
}

# ---- A host that resizes: 150 %, then 200 %, each chosen by mouse.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --log --answer ok --seconds 60 \
  || fail "editor did not open: $(editor_err)"
expect_editor 100
choose_size 3
editor_expect_err '[host] sizeWindow 1080 495: 1' 1 10 || fail "no resize asked for 150 %: $(editor_err | tail -3)"
editor_out | grep -qx 'resized: size=1080,495' || fail "the host window was not resized"
grep -qx 'editor-scale=150' "$settings" || fail "150 % not stored: $(cat "$settings" 2>/dev/null)"
host_resized
sleep 1
expect_editor 150
echo "150 %: resized, stored, drawn at the size"
choose_size 5
editor_err | grep '^\[menu\]' | sed -n 3p | grep -qF '|Size{Auto (100 %)|100 %|125 %|150 % (checked)|175 %' \
  || fail "150 % not checked: $(editor_err | grep '^\[menu\]' | sed -n 3p)"
if [ "$mode" = native ]; then
  # Our own menus at the editor's size: the second one half as tall again.
  h100=$(menu_at 1 | cut -d' ' -f4) h150=$(menu_at 3 | cut -d' ' -f4)
  [ $((h150 * 100 / h100)) -ge 140 ] && [ $((h150 * 100 / h100)) -le 160 ] || fail "menu at 150 %: $h150, at 100 %: $h100"
fi
editor_expect_err '[host] sizeWindow 1440 660: 1' 1 10 || fail "no resize asked for 200 %"
grep -qx 'editor-scale=200' "$settings" || fail "200 % not stored"
host_resized
sleep 1
expect_editor 200
echo "200 %: resized, stored, drawn at the size"
editor_wait 60 || fail "host did not end"
[ "$EDITOR_STATUS" = 0 ] || fail "host status $EDITOR_STATUS"

# ---- A host that refuses: the editor keeps its size, the choice is stored
# for the next open, and the user is told once.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --log --answer ok --size-window no --seconds 30 \
  || fail "editor did not reopen"
expect_editor 200
choose_size 3
editor_expect_err '[host] sizeWindow 1080 495: 0' 1 10 || fail "no resize asked of the refusing host"
editor_expect_err '[dialog] caption="Qarn Analyzer" text="The host cannot resize the editor'"'"'s window. The new size applies the next time the editor opens."' 1 10 \
  || fail "no message: $(editor_err | grep '^\[dialog\]')"
grep -qx 'editor-scale=150' "$settings" || fail "150 % not stored"
sleep 1
choose_size 2
editor_expect_err '[host] sizeWindow 900 413: 0' 1 10 || fail "no second resize asked"
sleep 1
[ "$(editor_err | grep -c '^\[dialog\]')" = 1 ] || fail "told more than once: $(editor_err | grep '^\[dialog\]')"
! editor_out | grep -q '^resized:' || fail "the refusing host resized"
expect_editor 200
editor_wait 40 || fail "host did not end"
editor_start "$host" editor "$plugin" --gen music --rate 48000 --seconds 6 || fail "editor did not open at 125 %"
expect_editor 125
editor_wait 20 || fail "host did not end"
echo "refusing host: size kept, told once, 125 % at the next open"

# ---- Auto from the X resource Xft.dpi (144 dpi: 150 %).
if [ "$mode" = native ]; then
  rm -f "$settings"
  # Xvfb forgets its resources when its last client leaves: one stays.
  xprop -root -spy RESOURCE_MANAGER >/dev/null 2>&1 &
  spy=$!
  sleep 0.3
  echo 'Xft.dpi: 144' | xrdb -nocpp -merge
  editor_start "$host" editor "$plugin" --gen music --rate 48000 --seconds 10 || fail "editor did not open"
  expect_editor 150
  editor_click $((EDITOR_W - 5)) $((EDITOR_H - 5))
  editor_expect_err '[menu]' 1 10 || fail "no plug-in menu"
  editor_err | grep -qF '|Size{Auto (150 %) (checked)|100 %|' || fail "Auto: $(editor_err | grep '^\[menu\]')"
  xdotool key Escape
  editor_wait 30 || fail "host did not end"
  kill "$spy"
  echo "Auto: 150 % from Xft.dpi 144"
fi
echo "editor size: ok"
