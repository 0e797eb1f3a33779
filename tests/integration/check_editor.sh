#!/usr/bin/env bash
# The analyzer's editor in qarn-host's window (the .so natively, the .dll
# under Wine), seen from the X side as a user sees it.
# usage: check_editor.sh native|wine HOST PLUGIN QARN_XSHOT
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
tmp=$(mktemp -d)
trap 'editor_stop; rm -rf "$tmp" "$editor_dir"' EXIT
flags=$(run_host "$host" info "$plugin" | tr -d '\r' | sed -n 's/^flags: //p')
[ -n "$flags" ] || fail "no flags from info"

# Hosts offer no editor unless the plug-in announces one.
[ $((flags & 1)) = 1 ] || fail "flags $flags: no editor announced"

# ---- The frame, its logo and the plug-in menu ----
if [ "$mode" = wine ]; then
  appdata=$(winepath -u "$(wine_run cmd /c echo %APPDATA% | tr -d '\r')")
else
  appdata=$XDG_CONFIG_HOME
fi
file="$appdata/Halvorix/Qarn Analyzer.defaults"
rm -f "$file"
trap 'editor_stop; rm -rf "$tmp" "$editor_dir"; rm -f "$file"' EXIT
w=720 h=330

editor_start "$host" editor "$plugin" --gen music --rate 48000 --log --answer cancel --seconds 9 \
  || fail "editor did not open: $(editor_err)"
[ "$EDITOR_W,$EDITOR_H" = $w,$h ] || fail "editor size $EDITOR_W,$EDITOR_H"
sleep 2
editor_shot "$tmp/editor.png"
# The frame black between the picture and the row of controls, the logo in
# the accent colour (0x88ffff: red weaker than green and blue) in the
# bottom-right 90 x 30 corner.
[ "$(editor_mean 0 300 630 9)" = "#000000" ] || fail "frame is not black: $(editor_mean 0 300 630 9)"
logo=$(editor_mean $((w - 90)) $((h - 30)) 90 30)
[ "$logo" != "#000000" ] || fail "no logo in the corner"
r=$((16#${logo:1:2})) g=$((16#${logo:3:2})) b=$((16#${logo:5:2}))
[ "$r" -lt "$g" ] && [ "$r" -lt "$b" ] || fail "logo not in the accent colour: $logo"
[ "$(editor_mean $((w - 180)) $((h - 30)) 90 30)" = "#000000" ] || fail "logo outside its corner"
[ "$(editor_mean 0 0 720 300)" != "#000000" ] || fail "no picture"
echo "frame: black, logo $logo, picture"


menus() { editor_err | grep -c '^\[menu\]' || true; }
editor_click $((w - 90)) $((h - 1))
sleep 1
[ "$(menus)" = 0 ] || fail "a click at x = width - 90 opened a menu"
editor_click $((w - 89)) $((h - 1))
editor_expect_err '[menu]' 1 10 || fail "no plug-in menu at x = width - 89"
editor_err | grep -qF '[menu] items="&Save defaults...|&Load defaults...|Load &factory defaults...|-|Visit the Halvorix &web site...|-|Readings{Levels and loudness|Correlation|Peak label|Reset on play}|Size{Auto (100 %) (checked)|100 %|125 %|150 %|175 %|200 %|250 %|300 %}"' \
  || fail "menu entries: $(editor_err | grep '^\[menu\]')"
sleep 0.5
editor_shot "$tmp/menu.png" 120
[ "$(editor_mean $((w - 60)) $((h + 5)) 50 40 120)" != "#000000" ] || fail "menu not visible below the corner"
# "Save defaults..." answered Cancel writes nothing.
xdotool key --delay 100 s
editor_expect_err '[dialog]' 1 10 || fail "no question for saving defaults"
editor_err | grep -F '[dialog]' | head -n 1 | grep -qF 'caption="Qarn Analyzer" text="Saving new defaults for:' \
  || fail "save question: $(editor_err | grep -F '[dialog]')"
editor_wait 30 || fail "host did not end"
[ ! -e "$file" ] || fail "Cancel wrote the defaults file"

# Answered OK it writes the bank chunk of that moment, here with mode scope:
# factory values in the file could not tell loading it from a reset.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --answer ok --set 4=0.5 --print-chunk bank --seconds 7 \
  || fail "editor did not reopen"
sleep 2
editor_click $((w - 89)) $((h - 1))
editor_expect_err '[menu]' 1 10 || fail "menu did not open again"
sleep 0.5
xdotool key --delay 100 s
editor_expect_err '[dialog]' 1 10 || fail "no question for saving"
editor_wait 30 || fail "host did not end"
[ -s "$file" ] || fail "OK did not write $file"
chunk=$(editor_out | sed -n 's/^chunk bank: //p')
saved=$(od -An -v -tx1 "$file" | tr -d ' \n')
[ -n "$chunk" ] && [ "$(tr 'A-F' 'a-f' <<<"$chunk" | tr -d ' ')" = "$saved" ] || fail "defaults file differs from the bank chunk"
echo "menu: entries, corner bounds, save Cancel/OK: ok"

# "Load defaults..." brings the saved mode back after the host changed it.
editor_start "$host" editor "$plugin" --gen music --rate 48000 --answer ok --at 1:set:4=0.75 --print-params --seconds 8 \
  || fail "editor did not reopen"
sleep 2.5
editor_click $((w - 89)) $((h - 1))
editor_expect_err '[menu]' 1 10 || fail "no menu for loading"
sleep 0.5
xdotool key --delay 100 l
editor_expect_err 'Loading default settings and presets.' 1 10 || fail "no question for loading defaults"
sleep 1
editor_wait 30 || fail "host did not end"
editor_out | grep -q 'param 4: name="mode" label="" display="scope" value=0.500000' \
  || fail "load defaults did not restore mode: $(editor_out | grep 'param 4')"
echo "menu: load defaults: ok"
echo "editor: ok"
