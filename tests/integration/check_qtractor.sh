#!/usr/bin/env bash
# The Linux CLAP module in Qtractor (Debian's 0.9.x) on JACK's dummy backend,
# under X, unattended:
#   check_qtractor.sh PLUGIN.clap OUTDIR [RRGGBB]
# A private JACK server and X display, a fresh Qtractor configuration, and a
# hand-written session with one audio track "Analyzer" holding the plug-in
# and monitoring its input (Qtractor's Master bus). jack_simple_client's two
# sines feed that bus:
# 1. the editor, opened by a double-click on the plug-in in the track list,
#    is 720x330, shows the accent colour RRGGBB (default 88FFFF) in its
#    bottom-right corner (the logo), keeps putting new pictures on the
#    screen (qarn-xrate, named by QARN_XRATE, counts at least 10 distinct
#    ones in 3 s: a check that it lives, not of its speed), and follows the
#    signal: its picture changes when the signal comes and again when it goes;
# 2. the Master bus's output, recorded with jack_rec, equals the input sample
#    for sample: the plug-in passes the audio through unchanged;
# 3. the editor closed from the plug-in's context menu ("Edit") and reopened
#    by a double-click passes the same checks (the signal shown, the logo,
#    new pictures, the picture changing when the signal goes), then Qtractor
#    exits cleanly (File/Exit).
# Screenshots: OUTDIR/qtractor-editor.png, OUTDIR/qtractor-editor-reopened.png.
# Qtractor cannot open a session without an ALSA sequencer, which machines
# without /dev/snd/seq lack: qtractor-noseq.c stands in for it (built here).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(readlink -f "${1:?usage: check_qtractor.sh PLUGIN.clap OUTDIR [RRGGBB]}")
out=${2:?usage: check_qtractor.sh PLUGIN.clap OUTDIR [RRGGBB]}
accent=${3:-88FFFF}
qtr_pid= sine_pid= jack_pid= xvfb_pid=
fail() {
  echo "check_qtractor: FAIL: $*" >&2
  [ -n "$qtr_pid" ] && xwd -root -silent 2>/dev/null | convert xwd:- "$out/qtractor-failure.png" 2>/dev/null &&
    echo "check_qtractor: the screen: $out/qtractor-failure.png" >&2
  exit 1
}
stop() {  # stop PID: TERM, then KILL if it is still there after 2 s
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null || return 0
  kill "$1" 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}
cleanup() {
  # Qtractor ignores TERM while a dialog is up.
  stop "$qtr_pid"
  stop "$sine_pid"
  stop "$jack_pid"
  stop "$xvfb_pid"
}
trap cleanup EXIT
for tool in qtractor jackd jack_simple_client jack_rec jack_connect jack_wait cc python3 xdotool xwd xwininfo convert compare; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done
[ -f "$plugin" ] || fail "no plug-in at $plugin"
[ -x "${QARN_XRATE:-}" ] || fail "QARN_XRATE must name the qarn-xrate tool (build/native/tools/qarn-xrate/qarn-xrate)"

# A display of its own, as for Ardour: nothing else may cover the editor or
# take the clicks.
unset DISPLAY
n=${QARN_QTRACTOR_DISPLAY:-97}
while xdpyinfo -display ":$n" >/dev/null 2>&1 || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export QARN_XVFB_DISPLAY=$n QARN_XVFB_SCREEN=1280x1024x24
source "$here/x-env.sh"
xvfb_pid=$(pgrep -f "^Xvfb :$n " || true)
[ -n "$xvfb_pid" ] || fail "no X server started on :$n"

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/qtractor-run
rm -rf "$work"
mkdir -p "$work/home/.config/rncbc.org" "$work/plug" "$work/session"
# Without a runtime folder Qtractor took 30 s to show its window.
mkdir -m 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
cp "$plugin" "$work/plug/"
cc -shared -fPIC -O1 -Wall -Wextra -Wno-unused-parameter -o "$work/noseq.so" "$here/qtractor-noseq.c" ||
  fail "cannot build the sequencer stand-in"

# A JACK server of its own name: every JACK client below finds it through
# JACK_DEFAULT_SERVER, and none reaches another test's.
export JACK_DEFAULT_SERVER=qarn-qtractor-$$ JACK_NO_AUDIO_RESERVATION=1
setsid jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 </dev/null >"$work/jackd.log" 2>&1 &
jack_pid=$!
timeout 20 jack_wait -w -t 15 >/dev/null 2>&1 || fail "jackd did not start: $(tail -n 5 "$work/jackd.log")"
started=$(date +%s)

# The plug-in's folder is Qtractor's only CLAP path. Plug-in output goes to
# the log, not to Qtractor's Messages window; no auto-save; the mixer stays
# hidden so that it covers nothing.
cat >"$HOME/.config/rncbc.org/Qtractor.conf" <<EOF
[Options]
Display\\StdoutCapture=false
Display\\ConfirmRemove=false

[Plugins]
ClapPaths=$work/plug
OpenEditor=true

[AutoSave]
Enabled=false

[Geometry/qtractorMixer]
visible=false
EOF
# Without buses in the session Qtractor makes the duplex Master buses; a
# track whose monitor is on passes its input bus to its output bus.
cat >"$work/session/qarn.qtr" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="qarn">
 <properties>
  <directory>$work/session</directory>
  <sample-rate>48000</sample-rate>
 </properties>
 <tracks>
  <track name="Analyzer" type="audio">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>
   <state><mute>0</mute><solo>0</solo><record>0</record><monitor>1</monitor><gain>1</gain><panning>0</panning></state>
   <plugins>
    <plugin type="CLAP">
     <filename>$work/plug/$(basename "$plugin")</filename>
     <index>0</index>
     <label>com.halvorix.qarn-analyzer</label>
     <activated>1</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
EOF

LD_PRELOAD=$work/noseq.so setsid qtractor "$work/session/qarn.qtr" </dev/null >"$work/qtractor.log" 2>&1 &
qtr_pid=$!

# Waits up to $1 seconds for the command in the other arguments to succeed.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq $((limit * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$qtr_pid" 2>/dev/null || fail "Qtractor exited early: $(tail -n 20 "$work/qtractor.log")"
    sleep 0.2
  done
  return 1
}
visible_window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
main_window() { visible_window 'qarn\.qtr'; }
# Qtractor's window around the editor: "PLUGIN - TRACK — Qtractor".
editor_window() { visible_window '^Qarn Analyzer - Analyzer'; }
has_main() { [ -n "$(main_window)" ]; }
has_editor() { [ -n "$(editor_window)" ]; }
has_no_editor() { [ -z "$(editor_window)" ]; }
# The JACK ports appear once the session is open.
has_ports() { jack_lsp | grep -q '^Qtractor:Master/in_2$'; }

wait_for 90 has_main || fail "Qtractor's main window did not appear (see $work/qtractor.log)"
wait_for 30 has_ports || fail "Qtractor opened no Master bus ports (see $work/qtractor.log)"
echo "check_qtractor: session open after $(($(date +%s) - started)) s"
main=$(main_window)
xdotool windowmove "$main" 0 0 windowsize "$main" 1024 768
sleep 1
# The plug-in's entry in the track list's plug-in box, under the bus name.
entry_x=181 entry_y=179

# The plug-in's own window inside Qtractor's, "W H X Y".
editor_rect() {
  xwininfo -tree -id "$(editor_window)" |
    awk '/"Qarn Analyzer"/ && match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+/) {
           split(substr($0, RSTART, RLENGTH), f, /[x+ ]+/)
           print f[1], f[2], f[5], f[6]
           exit
         }'
}
# Double-clicks (open) or the context menu's "Edit" (toggle) on the entry,
# until state $2, at most three times, from a pointer that comes from elsewhere.
use_entry() {
  local how=$1 want=$2 attempt
  for attempt in 1 2 3; do
    xdotool mousemove --sync 600 900 sleep 0.3 mousemove --sync "$entry_x" "$entry_y" sleep 0.3
    if [ "$how" = open ]; then
      xdotool click --repeat 2 --delay 80 1
    else
      xdotool click 3 sleep 0.8 key e
    fi
    wait_for 5 "$want" && break
  done
  "$want" || return 1
  [ "$attempt" = 1 ] || echo "check_qtractor: $want after attempt $attempt"
}
# Screenshot of the editor's area only, to $1.
editor_shot() {
  local w h x y
  read -r w h x y < <(editor_rect)
  xwd -root -silent | convert xwd:- -crop "${w}x${h}+${x}+${y}" +repage "$1"
}
# How many pixels differ between two editor shots.
changed() { compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 || true; }

use_entry open has_editor || fail "double-clicks on the plug-in did not open its editor"
sleep 1.5
read -r w h x y < <(editor_rect) || fail "no plug-in window in Qtractor's editor window"
[ "$w $h" = "720 330" ] || fail "the editor is ${w}x${h}, not 720x330"
echo "check_qtractor: editor ${w}x${h} at $x,$y"
editor_shot "$work/silent.png"

# The signal: the editor must answer it.
setsid jack_simple_client </dev/null >"$work/sine.log" 2>&1 &
sine_pid=$!
has_sine() { jack_lsp | grep -q '^jack_simple_client:output2$'; }
wait_for 10 has_sine || fail "jack_simple_client made no ports: $(cat "$work/sine.log")"
sine() {  # sine connect|disconnect
  for c in 1 2; do "jack_$1" "jack_simple_client:output$c" "Qtractor:Master/in_$c" || fail "cannot $1 the sine"; done
}
# The picture: the top 300 rows, above the controls.
top() { convert "$1" -crop "${w}x300+0+0" +repage "$1"; }
# live_editor NAME: with the signal on, the editor's shot to OUTDIR/NAME.png
# and its area to $work/NAME.png; the logo in the accent colour (the
# bottom-right 90x24 pixels), a picture of more than one colour, and new
# pictures coming on the screen.
live_editor() {
  local name=$1 logo sd count
  xwd -root -silent | convert xwd:- "$out/$name.png"
  convert "$out/$name.png" -crop "${w}x${h}+${x}+${y}" +repage "$work/$name.png"
  logo=$(convert "$work/$name.png" -crop "90x24+$((w - 90))+$((h - 24))" +repage -fuzz 8% -fill white \
    -opaque "#$accent" -fill black +opaque white -format '%[fx:mean*w*h]' info:)
  echo "check_qtractor: $name: $logo accent pixels in the editor's corner"
  awk -v n="$logo" 'BEGIN { exit !(n >= 40) }' || fail "$name: no #$accent logo in the editor's corner (see $out/$name.png)"
  sd=$(convert "$work/$name.png" -crop "${w}x300+0+0" -colorspace gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$sd" 'BEGIN { exit !(s > 0.01) }' || fail "$name: the editor's picture is one flat colour"
  count=$("$QARN_XRATE" --client "$x,$y,$w,$h" --seconds "${QARN_XRATE_SECONDS:-3}") ||
    fail "$name: qarn-xrate could not count the editor's pictures"
  echo "check_qtractor: $name: $count"
  read -r _ count _ <<<"$count"
  [ "${count:-0}" -ge 10 ] || fail "$name: only ${count:-no} new pictures on the screen in ${QARN_XRATE_SECONDS:-3} s"
}
sine connect
sleep 1.5
live_editor qtractor-editor
cp "$work/qtractor-editor.png" "$work/sine.png"
# Through the track: the bus's output is its input, at the same samples.
timeout 30 jack_rec -f "$work/through.wav" -d 2 -b 32 jack_simple_client:output1 jack_simple_client:output2 \
  Qtractor:Master/out_1 Qtractor:Master/out_2 >"$work/jack_rec.log" 2>&1 || fail "jack_rec failed: $(cat "$work/jack_rec.log")"
python3 - "$work/through.wav" <<'EOF' || fail "the audio did not pass through unchanged"
import struct, sys
data = open(sys.argv[1], "rb").read()
channels = struct.unpack("<H", data[22:24])[0]
at = data.index(b"data")
size = struct.unpack("<I", data[at + 4:at + 8])[0]
samples = struct.unpack("<%di" % (size // 4), data[at + 8:at + 8 + size])
frames = len(samples) // channels
ok = frames >= 48000
for c in range(2):
    sent, back = samples[c::channels], samples[c + 2::channels]
    peak = max(abs(v) for v in sent)
    wrong = sum(1 for a, b in zip(sent, back) if a != b)
    print("check_qtractor: channel %d: %d frames, peak %.3f, %d differ" % (c + 1, frames, peak / 2**31, wrong))
    ok = ok and peak > 2**31 // 20 and wrong == 0
sys.exit(0 if ok else 1)
EOF

# The signal gone, the picture must change again.
sine disconnect
sleep 1.5
editor_shot "$work/gone.png"
sine connect
for f in silent sine gone; do top "$work/$f.png"; done
came=$(changed "$work/silent.png" "$work/sine.png")
went=$(changed "$work/sine.png" "$work/gone.png")
echo "check_qtractor: pixels changed: $came when the signal came, $went when it went"
[ "$came" -ge 200 ] || fail "the editor did not answer the signal ($came pixels changed)"
[ "$went" -ge 200 ] || fail "the editor kept the signal's picture after it went ($went pixels changed)"

# Closed and opened again, with the signal.
use_entry toggle has_no_editor || fail "the context menu's Edit did not close the editor"
sleep 1
use_entry open has_editor || fail "double-clicks on the plug-in did not reopen its editor"
sleep 1.5
read -r w h x y < <(editor_rect) || fail "no plug-in window in the reopened editor window"
[ "$w $h" = "720 330" ] || fail "the reopened editor is ${w}x${h}"
live_editor qtractor-editor-reopened
cp "$work/qtractor-editor-reopened.png" "$work/reopened.png"
sine disconnect
sleep 1.5
editor_shot "$work/gone-again.png"
for f in reopened gone-again; do top "$work/$f.png"; done
again=$(changed "$work/silent.png" "$work/reopened.png")
went=$(changed "$work/reopened.png" "$work/gone-again.png")
echo "check_qtractor: reopened: $again pixels differ from the silent picture, $went changed when the signal went"
[ "$again" -ge 200 ] || fail "the reopened editor does not show the signal ($again pixels changed)"
[ "$went" -ge 200 ] || fail "the reopened editor kept the signal's picture after it went ($went pixels changed)"

# File, then Exit: the session is unchanged, so Qtractor asks nothing.
xdotool mousemove --sync $((20)) $((8)) sleep 0.3 click 1 sleep 0.8 key x
for _ in $(seq 100); do kill -0 "$qtr_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$qtr_pid" 2>/dev/null && fail "Qtractor did not exit within 20 s"
wait "$qtr_pid" && status=0 || status=$?
qtr_pid=
[ "$status" -eq 0 ] || fail "Qtractor exited with status $status (see $work/qtractor.log)"
# What the plug-in said on the way.
grep -a 'Qarn' "$work/qtractor.log" | sed 's/^/check_qtractor: plug-in: /' || true
echo "check_qtractor: PASS in $(($(date +%s) - started)) s"
