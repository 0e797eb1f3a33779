#!/usr/bin/env bash
# Runs a Linux VST 2.4 plug-in's editor (or a VST 3 bundle's) in Ardour 7
# under X, unattended:
#   check_ardour.sh PLUGIN.so|BUNDLE.vst3 OUTDIR [RRGGBB]
# With QARN_ARDOUR_SIZE=PERCENT (the analyzer's .so), that size is chosen in
# the open editor's plug-in menu first, and Ardour's window must take it.
# A fresh Ardour configuration (Dummy audio backend, no first-run wizard, no
# engine dialog), a session made by ardour7-lua with one track "Analyzer"
# holding the plug-in (fed by the Dummy backend's noise input), the editor
# shown at session load, a screenshot, then closed and reopened by
# Ctrl+right-clicking the plug-in in the mixer strip, a second screenshot, and a
# clean quit. Screenshots: OUTDIR/ardour-editor.png, OUTDIR/ardour-editor-reopened.png.
# With RRGGBB, most of the editor's pixels must have that colour; without
# (the analyzer), its picture area must change between two shots half a
# second apart: the playing signal reaches the editor and is shown.
# QARN_ARDOUR_DEVICE names the Dummy backend's input signal (default "Uniform
# White Noise", which moves the picture all the time; steady sines barely
# do); with QARN_XRATE naming the qarn-xrate tool, the pictures a second on
# the screen are counted once the editor shows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(readlink -f "${1:?usage: check_ardour.sh PLUGIN.so OUTDIR [RRGGBB]}")
out=${2:?usage: check_ardour.sh PLUGIN.so OUTDIR [RRGGBB]}
colour=${3:-}
fail() {
  echo "check_ardour: FAIL: $*" >&2
  [ -n "${ardour_pid:-}" ] && xwd -root -silent 2>/dev/null | convert xwd:- "$out/ardour-failure.png" 2>/dev/null &&
    echo "check_ardour: the screen: $out/ardour-failure.png" >&2
  exit 1
}
ardour_pid=
cleanup() {
  if [ -n "$ardour_pid" ] && kill -0 "$ardour_pid" 2>/dev/null; then
    kill -- "-$ardour_pid" 2>/dev/null || true
    sleep 1
    kill -9 -- "-$ardour_pid" 2>/dev/null || true
  fi
  [ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for tool in ardour ardour7-lua xdotool xwd xwininfo convert compare; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done
vst3=
case $plugin in *.vst3) vst3=1 ;; esac
[ -f "$plugin" ] || { [ -n "$vst3" ] && [ -d "$plugin" ]; } || fail "no plug-in at $plugin"
# A display of its own, new for each run: windows of tests on a shared display
# would cover Ardour's in the screenshots, and a server that an earlier run
# left with a menu open or a key down would swallow the clicks. Tall enough
# for the main window (at least 698 pixels high) and the editor's window
# below it, which a toggle then hides instead of raising.
unset DISPLAY
n=${QARN_ARDOUR_DISPLAY:-97}
while xdpyinfo -display ":$n" >/dev/null 2>&1 || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
size=${QARN_ARDOUR_SIZE:-}
# Wide and tall enough for the editor at 200 % below the main window too.
export QARN_XVFB_DISPLAY=$n QARN_XVFB_SCREEN=$([ -n "$size" ] && echo 1920x1500x24 || echo 1280x1200x24)
source "$here/x-env.sh"
xvfb_pid=$(pgrep -f "^Xvfb :$n " || true)
[ -n "$xvfb_pid" ] || fail "no X server started on :$n"

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/ardour-run
rm -rf "$work"
mkdir -p "$work/plug" "$work/config/ardour7" "$work/cache" "$work/data"
# A folder of its own, so that Ardour scans this plug-in and nothing else.
# Ardour trusts its cache only when the plug-in is older by a whole second: a
# plug-in built the second before the scan would be left out, so age the copy.
cp -r "$plugin" "$work/plug/"
find "$work/plug" -exec touch -h -d "@$(($(date +%s) - 60))" {} +
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export QARN_STANDIN_LOG=${QARN_STANDIN_LOG:-$out/standin.log}
rm -f "$QARN_STANDIN_LOG"
started=$(date +%s)
gui_behaviour=${QARN_ARDOUR_GUI:-PluginGUIDestroyVST}
closed_s=${QARN_ARDOUR_CLOSED_S:-1}  # how long the editor stays closed


# The scanner writes Ardour's plug-in cache; a plug-in it cannot load ends on
# Ardour's VST2 blacklist and never appears.
if [ -n "$vst3" ]; then
  ln -s "$work/plug" "$work/.vst3"  # where ardour7-lua looks, HOME being $work
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$work/plug/$(basename "$plugin")" \
    >"$work/scan.log" 2>&1 || fail "Ardour's scanner rejected the bundle: $(cat "$work/scan.log")"
  name=$(sed -n 's/.*<VST3Info [^>]* name="\([^"]*\)".*/\1/p' "$work"/cache/ardour7/vst/*.v3i | head -n 1)
  [ -n "$name" ] || fail "the scanner wrote no plug-in cache: $(cat "$work/scan.log")"
  kind=VST3 tag=VST3
else
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$work/plug/$(basename "$plugin")" \
    >"$work/scan.log" 2>&1 || fail "Ardour's scanner rejected the plug-in: $(cat "$work/scan.log")"
  name=$(sed -n 's/.*<VST2Info [^>]* name="\([^"]*\)".*/\1/p' "$work"/cache/ardour7/vst/*.v2i | head -n 1)
  [ -n "$name" ] || fail "the scanner wrote no plug-in cache: $(cat "$work/scan.log")"
  grep -q 'has_editor="1"' "$work"/cache/ardour7/vst/*.v2i || fail "Ardour sees no editor in '$name'"
  kind=LXVST tag=VST
fi

# The session: ardour7-lua runs headless, so it needs no display or dialogs.
cat >"$work/make-session.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$work/session", "session", 48000)
assert(s, "cannot create the session")
local t = s:new_audio_track(2, 2, nil, 1, "Analyzer", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "$name", ARDOUR.PluginType.$kind, "")
assert(not p:isnil(), "Ardour cannot instantiate the plug-in")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert the plug-in")
-- The backend's capture ports carry its test signal; monitoring the input
-- sends it through the plug-in while the transport stands still.
t:input():disconnect_all(nil)
for c = 0, 1 do assert(t:input():audio(c):connect("system:capture_" .. (c + 1)) == 0, "cannot connect the input") end
s:cfg():set_session_monitoring(ARDOUR.MonitorChoice.MonitorInput)
print("ids " .. t:to_stateful():id():to_s() .. " " .. p:to_stateful():id():to_s())
s:save_state("", false, false, false, false, false)
close_session()
EOF
# ardour7-lua itself crashes now and then (SIGSEGV) while it sets up; a
# crash is tried once more, any other failure is final.
make_session() { LXVST_PATH=$work/plug VST3_PATH=$work/plug timeout 60 ardour7-lua "$work/make-session.lua" >"$work/make-session.log" 2>&1; }
status=0
make_session || status=$?
if [ "$status" = 139 ]; then
  rm -rf "$work/session"
  status=0
  make_session || status=$?
fi
[ "$status" = 0 ] || fail "ardour7-lua could not make the session (status $status): $(tail -n 5 "$work/make-session.log")"
read -r route_id proc_id < <(sed -n 's/^ids //p' "$work/make-session.log")
[ -n "$proc_id" ] || fail "no ids from ardour7-lua: $(cat "$work/make-session.log")"
session=$work/session/session.ardour
# Without engine hints Ardour starts the configured backend instead of asking;
# a plug-in window marked visible is opened at load, below the main window.
sed -i '/<EngineHints/d' "$session"
sed -i "s|</Session>|<Extra><UI><Window name=\"P-$route_id-$proc_id\" visible=\"1\" x-off=\"0\" y-off=\"740\"/></UI></Extra>\n</Session>|" "$session"

# .a7 marks a known user (no first-run wizard); the Dummy backend is hidden
# unless asked for, and its saved state lets Ardour start it without a dialog.
touch "$work/config/ardour7/.a7"
cat >"$work/config/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-lxvst" value="$work/plug"/>
    <Option name="plugin-path-vst" value=""/>
    <Option name="plugin-path-vst3" value="$([ -n "$vst3" ] && echo "$work/plug")"/>
    <Option name="discover-plugins-on-start" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="${QARN_ARDOUR_DEVICE:-Uniform White Noise}" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="No MIDI I/O" lru="$(date +%s)"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
# Closing a VST editor's window destroys the editor (effEditClose); by default
# (QARN_ARDOUR_GUI=PluginGUIHide) Ardour only hides it. Flat buttons make the mixer strip's colours exact; no
# tooltip may pop up over what is clicked.
cat >"$work/config/ardour7/ui_config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="plugin-gui-behavior" value="$gui_behaviour"/>
    <Option name="check-announcements" value="0"/>
    <Option name="flat-buttons" value="1"/>
    <Option name="use-tooltips" value="0"/>
  </UI>
</Ardour>
EOF

setsid ardour -a -n "$work/session" >"$work/ardour.log" 2>&1 &
ardour_pid=$!

# Waits up to $1 seconds for the command in the other arguments to succeed.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq $((limit * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour exited early: $(tail -n 20 "$work/ardour.log")"
    sleep 0.2
  done
  return 1
}
visible_window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
editor_window() { visible_window "^Analyzer: .*\\[$tag\\]\$"; }
main_window() { visible_window ' - Ardour$'; }
has_editor() { [ -n "$(editor_window)" ]; }
has_no_editor() { [ -z "$(editor_window)" ]; }
has_main() { [ -n "$(main_window)" ]; }

wait_for 60 has_main || fail "Ardour's main window did not appear (see $work/ardour.log)"
wait_for 30 has_editor || fail "the plug-in's editor window did not open at session load"
main=$(main_window)
# Without a window manager the main window may be wider than the screen;
# Ardour keeps it at least 698 high.
xdotool windowmove "$main" 0 0 windowsize "$main" 1280 600

# The plug-in's own window, "W H X Y": Ardour's window given to effEditOpen
# sits in the editor window's socket, the plug-in's window inside that.
# A VST 3 view's window sits deeper (Ardour's socket holds another window):
# there it is found by its name.
editor_rect() {
  xwininfo -tree -id "$(editor_window)" |
    awk -v vst3="$vst3" '(vst3 ? /"Qarn Analyzer"/ : match($0, /^ +0x[0-9a-f]+ /) && RLENGTH == 11 + length($1) + 1) &&
         match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+/) {
           split(substr($0, RSTART, RLENGTH), f, /[x+ ]+/)
           print f[1], f[2], f[5], f[6]
           exit
         }'
}

# Screenshot $1, checked where the editor is.
shoot() {
  local file=$1 rect w h x y
  sleep 1.5  # a few editor idle ticks to paint
  rect=$(editor_rect)
  [ -n "$rect" ] || fail "cannot find the editor's window in the editor window's tree"
  read -r w h x y <<<"$rect"
  xwd -root -silent | convert xwd:- "$file"
  echo "check_ardour: $(basename "$file"): editor ${w}x${h} at $x,$y"
  [ "$w" -ge 50 ] && [ "$h" -ge 50 ] || fail "the editor is only ${w}x${h}"
  if [ -n "$colour" ]; then
    local match
    match=$(convert "$file" -crop "${w}x${h}+${x}+${y}" +repage -fuzz 3% -fill white -opaque "#$colour" \
      -fill black +opaque white -colorspace gray -format '%[fx:mean]' info:)
    awk -v m="$match" 'BEGIN { exit !(m >= 0.9) }' ||
      fail "only $match of the editor's area has the colour #$colour in $file"
  else
    # The picture is the top 300 of the 330 rows at any size.
    local ph=$((h * 300 / 330)) moved
    sleep 0.5
    xwd -root -silent | convert xwd:- "$work/later.png"
    convert "$file" -crop "${w}x${ph}+${x}+${y}" +repage "$work/picture-a.png"
    convert "$work/later.png" -crop "${w}x${ph}+${x}+${y}" +repage "$work/picture-b.png"
    moved=$(compare -metric AE -fuzz 2% "$work/picture-a.png" "$work/picture-b.png" null: 2>&1 || true)
    echo "check_ardour: $(basename "$file"): $moved pixels of the picture changed in half a second"
    [ "${moved%%.*}" -ge 100 ] 2>/dev/null || fail "the editor's picture stands still while audio plays ($moved pixels changed) in $file"
  fi
}

shoot "$out/ardour-editor.png"
if [ -n "${QARN_XRATE:-}" ]; then
  read -r w h x y <<<"$(editor_rect)"
  echo "check_ardour: $("$QARN_XRATE" --client "$x,$y,$w,$h" --seconds "${QARN_XRATE_SECONDS:-5}")"
fi

# Our own popup menus on the screen, "X Y W H ITEMS" each.
qarn_menus() {
  local id items
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
    items=$(xprop -id "$id" _QARN_MENU_ITEMS 2>/dev/null | sed -n 's/^_QARN_MENU_ITEMS(STRING) = "\(.*\)"$/\1/p')
    [ -n "$items" ] || continue
    xwininfo -id "$id" | awk -v items="$items" '
      /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
      /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print x, y, w, h, items }'
  done
}
menu_with() { qarn_menus | grep -F -- "$1" | head -n 1; }
has_menu_with() { [ -n "$(menu_with "$1")" ]; }
editor_is() { [ "$(editor_rect | cut -d' ' -f1-2)" = "$1 $2" ]; }
if [ -n "$size" ]; then
  # Steps of the Size submenu: Auto, then 100 % and up.
  steps=(auto 100 125 150 175 200 250 300)
  row=-1
  for i in "${!steps[@]}"; do [ "${steps[$i]}" = "$size" ] && row=$i; done
  [ "$row" -ge 0 ] || fail "QARN_ARDOUR_SIZE=$size is not a step"
  read -r w h x y < <(editor_rect)
  xdotool mousemove --sync $((x + w - 6)) $((y + h - 5)) sleep 0.2 mousemove $((x + w - 5)) $((y + h - 5)) sleep 0.2 click 1
  wait_for 10 has_menu_with '|Size{' || fail "the plug-in menu did not open"
  read -r mx my mw mh _ < <(menu_with '|Size{')
  xdotool mousemove $((mx + mw / 2)) $((my + mh - 12))
  wait_for 10 has_menu_with '100 %|125 %' || fail "the Size submenu did not open"
  read -r mx my mw mh _ < <(menu_with '100 %|125 %')
  sleep 0.3
  xdotool mousemove $((mx + mw / 2 - 1)) $((my + (2 * row + 1) * mh / 16)) sleep 0.2 \
    mousemove $((mx + mw / 2)) $((my + (2 * row + 1) * mh / 16)) sleep 0.2 click 1
  want_w=$(((720 * size + 50) / 100)) want_h=$(((330 * size + 50) / 100))
  wait_for 10 editor_is "$want_w" "$want_h" || fail "the editor is $(editor_rect), not ${want_w}x${want_h} after choosing $size %"
  outer=$(xwininfo -id "$(editor_window)" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }')
  read -r ow oh <<<"$outer"
  [ "$ow" -ge "$want_w" ] && [ "$oh" -ge "$want_h" ] || fail "Ardour's plug-in window is ${ow}x${oh}, smaller than the editor"
  echo "check_ardour: $size %: Ardour's plug-in window ${ow}x${oh}"
  shoot "$out/ardour-editor-$size.png"
fi

# The mixer, then the plug-in's entry in the track's strip: Ardour fills an
# active pre-fader plug-in's entry with #7C3A3A (flat buttons).
xdotool windowfocus --sync "$main" key --clearmodifiers alt+m
sleep 1.5
entry_xy() {
  xwd -root -silent | convert xwd:- -crop 1280x600+0+0 +repage txt:- |
    awk -F'[,: ]+' '/#7C3A3A/ { n++; sx += $1; sy += $2 } END { if (n > 200) printf "%d %d\n", sx / n, sy / n }'
}
read -r ex ey < <(entry_xy) || true
[ -n "${ex:-}" ] || fail "cannot find the plug-in's entry in the mixer strip"
echo "check_ardour: plug-in entry at $ex,$ey"

# Ctrl+right-click or a double-click on the plug-in's entry toggles its
# editor's window (a window that is partly covered would only be raised).
# On a fresh server the first Ctrl+right-click has always done it; on a
# reused one clicks went unseen, so until state $1, each in turn, from a
# pointer that comes from elsewhere:
toggle_editor() {
  local want=$1 attempt
  for attempt in 1 2 3 4; do
    xdotool mousemove --sync 700 400 sleep 0.3 mousemove --sync "$ex" "$ey" sleep 0.3
    if [ $((attempt % 2)) = 1 ]; then
      xdotool keydown ctrl click 3 keyup ctrl
    else
      xdotool click --repeat 2 --delay 80 1
    fi
    wait_for 3 "$want" && break
  done
  "$want" || return 1
  [ "$attempt" = 1 ] || echo "check_ardour: $want after click $attempt"
}
toggle_editor has_no_editor || fail "clicks on the plug-in did not close its editor"
sleep "$closed_s"
toggle_editor has_editor || fail "clicks on the plug-in did not reopen its editor"
shoot "$out/ardour-editor-reopened.png"

# Save, then quit; a session with unsaved changes would ask.
xdotool windowfocus --sync "$main" key --clearmodifiers ctrl+s
sleep 1
xdotool windowfocus --sync "$main" key --clearmodifiers ctrl+q
for _ in $(seq 100); do kill -0 "$ardour_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$ardour_pid" 2>/dev/null && fail "Ardour did not quit within 20 s"
wait "$ardour_pid" && status=0 || status=$?
ardour_pid=
[ "$status" -eq 0 ] || fail "Ardour exited with status $status (see $work/ardour.log)"
# The stand-in's log: how Ardour drove the editor, and whether it did all.
# A plug-in that reads QARN_STANDIN_LOG must have written it; without the
# log none of this would be checked.
if [ -f "$plugin" ] && grep -qaF QARN_STANDIN_LOG "$plugin"; then
  [ -s "$QARN_STANDIN_LOG" ] || fail "the stand-in wrote no log to $QARN_STANDIN_LOG"
  awk -v hidden="$([ "$gui_behaviour" = PluginGUIHide ] && echo 1)" -f "$here/../ardour/host-log.awk" "$QARN_STANDIN_LOG" "$QARN_STANDIN_LOG" | tee "$out/host-summary.txt" |
    sed 's/^/check_ardour: /'
  ! grep -q '^fault:' "$out/host-summary.txt" || fail "$(grep '^fault:' "$out/host-summary.txt" | tr '\n' ' ')"
fi
echo "check_ardour: PASS in $(($(date +%s) - started)) s"
