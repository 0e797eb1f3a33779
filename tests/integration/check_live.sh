#!/usr/bin/env bash
# qarn-live on Linux, on a PulseAudio server of this check's own (two null
# sinks, the second the default output) and an X display of its own:
#  - --list has the default output's monitor first, though the server lists
#    the other sink first;
#  - a --source that names nothing is reported and the default taken; a
#    tone played into the default sink is recorded as it was played (the
#    same tone and level within 0.1 dB, compare_tone.py), and the picture
#    follows it: a quiet picture before, the tone's peaks while it plays,
#    quiet again after;
#  - the chosen sink unloaded while the program runs gives the "no input"
#    line over the picture; loaded again, the line goes and a tone shows;
#  - the server stopped under the program gives the line, told once; the
#    line goes when the server is back;
#  - the default follows a new default output;
#  - the Input submenu chooses another source, the title follows and the
#    choice is kept;
#  - a stored source that no longer exists is the default, the parameters
#    are read back, and the settings file keeps its other lines.
# usage: check_live.sh native QARN_LIVE
. "$(dirname "$0")/common.sh"
live=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
for program in pulseaudio pactl paplay python3 Xvfb xwininfo xdotool; do
  command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh installs it)"
done
work=$(mktemp -d)
pa_pid="" x_pid="" live_pid=""
cleanup() {
  local status=$?
  [ -z "$live_pid" ] || kill "$live_pid" 2>/dev/null || true
  if [ "$status" != 0 ]; then
    kill -0 "$x_pid" 2>/dev/null || echo "the X server had ended: $(tail -5 "$work/xvfb.log")" >&2
    kill -0 "$pa_pid" 2>/dev/null || echo "the sound server had ended: $(tail -5 "$work/server.log")" >&2
  fi
  for pid in $pa_pid $x_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: another test's window over ours would read as a picture.
# The server picks a free number itself (-displayfd), so that no check
# starting at the same moment takes it for its own; -noreset, as a server
# resetting when the last client left refuses the next one meanwhile.
unset DISPLAY
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n 1 "$work/display")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "no X server on $DISPLAY: $(cat "$work/xvfb.log")"

# The server: its socket, runtime files and cookie inside $work only.
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
sink="module-null-sink sink_name=qarn_live_sink rate=48000 sink_properties=device.description=QarnLiveSink"
cat >"$work/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native
load-module module-null-sink sink_name=aaa_other rate=44100 sink_properties=device.description=OtherSink
load-module $sink
set-default-sink qarn_live_sink
EOF
export PULSE_SERVER=unix:$work/native
server_start() {
  HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run PULSE_STATE_PATH=$work/home \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$work/server.pa" \
    </dev/null >"$work/server.log" 2>&1 &
  pa_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start: $(tail -5 "$work/server.log")"
}
server_start
python3 "$here/compare_tone.py" --make "$work/tone.wav" 2

# dark SHOT X Y W H: the dark pixels of that part of a screenshot.
dark() { python3 "$here/live_picture.py" "$work/$1" "$2" "$3" "$4" "$5" | awk '{print $2}'; }
# Where the tone's peaks (997 and 1499 Hz) stand on the logarithmic
# scale, and the status line's box.
peaks() { dark "$1" 380 20 100 280; }
box() { dark "$1" 24 140 180 14; }

# start NAME ARGS...: the program with ARGS in the background (shots go to
# $work); waits for its window.
start() {
  local name=$1
  shift
  (cd "$work" && exec "$live" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err") &
  live_pid=$!
  for _ in $(seq 300); do
    grep -q '^live: window' "$work/$name.out" 2>/dev/null && break
    kill -0 "$live_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^live: window' "$work/$name.out" || fail "$name: no window: $(cat "$work/$name.out" "$work/$name.err")"
}
finish() {
  local name=$1 status=0
  wait "$live_pid" || status=$?
  live_pid=""
  [ "$status" = 0 ] || fail "$name: exit status $status: $(cat "$work/$name.err")"
}

# --list: the default output's monitor first.
"$live" --list >"$work/list" 2>"$work/list.err" || fail "--list failed: $(cat "$work/list.err")"
head -n 1 "$work/list" | grep -qx $'qarn_live_sink.monitor\tMonitor of QarnLiveSink' ||
  fail "the default sink's monitor is not first: $(cat "$work/list")"
grep -qx $'aaa_other.monitor\tMonitor of OtherSink' "$work/list" ||
  fail "the other sink's monitor is missing: $(cat "$work/list")"

# A bad --source, the default taken; the tone 2 s after the window opened.
start tone --source no_such_source --seconds 8 --record "$work/tone-rec.wav" \
  --at 1:shot:quiet.png --at 3.2:shot:tone.png --at 6.5:shot:after.png
grep -q 'no source "no_such_source"; listening to the default' "$work/tone.err" ||
  fail "the bad source is not reported: $(cat "$work/tone.err")"
xwininfo -root -tree | grep -q '"Qarn Analyzer Live - Monitor of QarnLiveSink"' ||
  fail "no window titled after the source: $(xwininfo -root -tree | grep -i qarn)"
sleep 2
paplay "$work/tone.wav" || fail "paplay failed"
finish tone
python3 "$here/compare_tone.py" "$work/tone.wav" "$work/tone-rec.wav" || fail "the recording is not the tone played"
q=$(peaks quiet.png) t=$(peaks tone.png) a=$(peaks after.png)
echo "dark pixels where the peaks stand: before $q, during $t, after $a"
[ "$q" -lt 20 ] && [ "$a" -lt 20 ] || fail "the picture is not quiet without sound (before $q, after $a)"
[ "$t" -gt 200 ] || fail "the picture does not show the tone ($t dark pixels)"

# The chosen sink goes while the program runs, and comes back.
start gone --source qarn_live_sink.monitor --seconds 12 --at 5:shot:gone.png --at 10.4:shot:back.png
sleep 2
module=$(pactl list short modules | awk '$2 == "module-null-sink" && /qarn_live_sink/ {print $1}')
[ -n "$module" ] || fail "the sink's module is not found"
pactl unload-module "$module"
sleep 4
pactl load-module $sink >/dev/null
sleep 2
paplay "$work/tone.wav" || fail "paplay failed"
finish gone
grep -q '^status: no input: Monitor of QarnLiveSink is gone$' "$work/gone.out" ||
  fail "no 'no input' line: $(cat "$work/gone.out")"
grep -q '^status: $' "$work/gone.out" || fail "the line did not go when the sink came back: $(cat "$work/gone.out")"
g=$(box gone.png) b=$(box back.png) bq=$(box quiet.png) bt=$(peaks back.png)
echo "the status line's box: without input $g, back $b, at first $bq; peaks when back $bt"
[ "$g" -gt 1000 ] || fail "the 'no input' line is not in the picture ($g dark pixels)"
[ "$b" -lt 20 ] && [ "$bq" -lt 20 ] || fail "a status box where the source runs (back $b, at first $bq)"
[ "$bt" -gt 200 ] || fail "the picture does not show the tone after the sink came back ($bt dark pixels)"

# The server stops while the program runs, and starts again.
start server --seconds 9 --at 4:shot:server-gone.png
sleep 1.5
kill "$pa_pid"
wait "$pa_pid" 2>/dev/null || true
sleep 4
server_start
finish server
grep -q '^status: no input: the sound server has gone away$' "$work/server.out" ||
  fail "no line for the server's going: $(cat "$work/server.out")"
tail -n +"$(grep -n '^status: no input' "$work/server.out" | head -n 1 | cut -d: -f1)" "$work/server.out" |
  grep -q '^status: $' || fail "the line did not go when the server came back: $(cat "$work/server.out")"
[ "$(grep -c '^status: ' "$work/server.out")" -le 3 ] || fail "the line is told again and again: $(cat "$work/server.out")"
s=$(box server-gone.png)
echo "the status line's box without a server: $s"
[ "$s" -gt 1000 ] || fail "the server's going is not in the picture ($s dark pixels)"

# The default follows the system's default output when it changes.
start follow --source "" --seconds 4
sleep 1.5
pactl set-default-sink aaa_other
finish follow
pactl set-default-sink qarn_live_sink
grep -qx 'title: Qarn Analyzer Live - Monitor of OtherSink' "$work/follow.out" ||
  fail "the default did not follow the new default output: $(cat "$work/follow.out")"

# The Input submenu: the plug-in menu from the corner, Input, then its
# second entry (the other sink's monitor; the default is first). The menu
# hangs below the window's corner; its rows are 22 pixels apart.
start menu --seconds 5 --at 0.3:set:2=1
read -r cx cy < <(sed -nE 's/^editor:.*client=(-?[0-9]+),(-?[0-9]+) .*/\1 \2/p' "$work/menu.out")
sleep 1
xdotool mousemove $((cx + 718)) $((cy + 328)) click 1
sleep 0.8
xdotool mousemove $((cx + 560)) $((cy + 447))
sleep 0.8
xdotool mousemove $((cx + 760)) $((cy + 447)) mousemove $((cx + 760)) $((cy + 469))
sleep 0.5
xdotool click 1
finish menu
grep -qx 'input: aaa_other.monitor' "$work/menu.out" || fail "the Input submenu did not choose: $(cat "$work/menu.out")"
grep -qx 'title: Qarn Analyzer Live - Monitor of OtherSink' "$work/menu.out" ||
  fail "the title does not follow the choice: $(cat "$work/menu.out")"
grep -qx 'live-source=aaa_other.monitor' "$XDG_CONFIG_HOME/Halvorix/Qarn Analyzer.settings" ||
  fail "the choice is not kept: $(cat "$XDG_CONFIG_HOME/Halvorix/Qarn Analyzer.settings")"

# A stored source that is gone: the default; other lines kept, and the
# parameters (the third, freeze, set on above) read back and kept again.
settings="$XDG_CONFIG_HOME/Halvorix/Qarn Analyzer.settings"
sed -i 's/^live-source=.*/live-source=gone_away.monitor/' "$settings"
echo 'some-other-key=kept' >>"$settings"
start stored --seconds 1
finish stored
grep -q 'no source "gone_away.monitor"' "$work/stored.err" ||
  fail "the stored source is not reported: $(cat "$work/stored.err")"
grep -q 'source qarn_live_sink.monitor' "$work/stored.out" || fail "not the default: $(cat "$work/stored.out")"
grep -qx 'some-other-key=kept' "$settings" || fail "another line was lost: $(cat "$settings")"
grep -qx 'live-source=' "$settings" || fail "the default is not kept: $(cat "$settings")"
grep -Eqx 'live-parameters=[0-9.e-]+ [0-9.e-]+ 1( [0-9.e-]+){10}' "$settings" || fail "the parameters are not kept: $(cat "$settings")"
echo "qarn-live: list, capture, picture, lost and found source, settings: ok"
