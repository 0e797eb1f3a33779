#!/usr/bin/env bash
# QarnAnalyzerLive.exe imports only system DLLs. Under Wine, on a
# PulseAudio server of this check's own (a null sink as the default output)
# through Wine's PulseAudio driver:
# --list has the default first and names the sink's monitor as an input; a
# tone played into the sink is recorded through WASAPI capture from that
# input, the same tone at the same level (compare_tone.py); a --source that
# names nothing is reported and the default taken, whose loopback Wine 8
# cannot give: the fallback to the default input says so in its line over
# the picture, follows the default input when it changes while the program
# runs (Wine keeps it in the registry and tells WASAPI's clients), and
# records the tone from there too. The window's title names the source. The
# sink unloaded while its monitor is recorded gives the "no input" line, and
# loaded again, the recording goes on.
# usage: check_live_wine.sh wine QARNANALYZERLIVE.EXE QARN_XSHOT
#
# On an X display and in a Wine prefix of its own (Wine's desktop belongs to
# the display its server started on): another check's window over ours
# would read as the picture, and the check changes the prefix's default
# devices.
unset DISPLAY
n=${QARN_LIVE_DISPLAY:-87}
while xdpyinfo -display ":$n" >/dev/null 2>&1 || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export QARN_XVFB_DISPLAY=$n
[ "$1" != wine ] || export WINEPREFIX=${TMPDIR:-/tmp}/qarn-wine-live-prefix
. "$(dirname "$0")/common.sh"
exe=$2 xshot=$3
[ "$mode" = wine ] || fail "this check runs the Windows program under Wine"
xvfb_pid=$(pgrep -f "^Xvfb :$n " || true)
[ -n "$xvfb_pid" ] || fail "no X server started on :$n"
trap 'wine_stop; kill "$xvfb_pid" 2>/dev/null || true' EXIT
for program in pulseaudio pactl paplay python3 xwininfo xdotool; do
  command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh installs it)"
done
# Static, as the modules: only Windows' own DLLs, so the program runs from
# any folder without the compiler's runtime beside it.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | grep 'DLL Name' | awk '{print tolower($3)}' | sort | tr '\n' ' ')
echo "imports: $imports"
for dll in $imports; do
  case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | shell32.dll | opengl32.dll | winmm.dll | msvcrt.dll | ole32.dll | \
      comctl32.dll | avrt.dll) ;;
    *) fail "imports a DLL that is not Windows' own: $dll" ;;
  esac
done
work=$(mktemp -d)
pa_pid="" live_pid="" before_tone=""
# The program keeps its choices in the prefix's settings file: each check
# starts without one.
appdata=$(winepath -u "$(wine_run cmd /c echo %APPDATA% | tr -d '\r')")
[ -n "$appdata" ] && [ -d "$appdata" ] || fail "no application data folder ('$appdata')"
settings="$appdata/Halvorix/Qarn Analyzer.settings"
rm -f "$settings"
# Wine's choice of default input and output, which the check changes.
drivers='HKCU\Software\Wine\Drivers\winepulse.drv'
default_set=""
cleanup() {
  [ -z "$live_pid" ] || kill "$live_pid" 2>/dev/null || true
  if [ -n "$default_set" ]; then
    wine_run reg delete "$drivers" /v DefaultInput /f >/dev/null 2>&1 || true
    wine_run reg delete "$drivers" /v DefaultOutput /f >/dev/null 2>&1 || true
  fi
  if [ -n "$pa_pid" ]; then
    kill "$pa_pid" 2>/dev/null || true
    wait "$pa_pid" 2>/dev/null || true
  fi
  rm -f "$settings"
  rm -rf "$work"
  # Wine's desktop process lives on this display: its server goes first.
  wine_stop
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The server: its socket, runtime files and cookie inside $work only.
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
sink="module-null-sink sink_name=qarn_live_sink rate=48000 sink_properties=device.description=QarnLiveSink"
cat >"$work/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native
load-module $sink
set-default-sink qarn_live_sink
set-default-source qarn_live_sink.monitor
EOF
HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run PULSE_STATE_PATH=$work/home \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$work/server.pa" \
  </dev/null >"$work/server.log" 2>&1 &
pa_pid=$!
export PULSE_SERVER=unix:$work/native
for _ in $(seq 100); do [ -S "$work/native" ] && break; sleep 0.1; done
[ -S "$work/native" ] || fail "the PulseAudio server did not start: $(tail -5 "$work/server.log")"
python3 "$here/compare_tone.py" --make "$work/tone.wav" 2

# --list: the default (the output's loopback) first, the monitor among the inputs.
wine_run "$exe" --list >"$work/list" 2>"$work/list.err" || fail "--list failed: $(cat "$work/list.err")"
tr -d '\r' <"$work/list" >"$work/list.txt"
head -n 1 "$work/list.txt" | grep -q $'^loopback\t' || fail "the default is not first: $(cat "$work/list.txt")"
monitor=$(grep $'\tMonitor of QarnLiveSink$' "$work/list.txt" | cut -f1 | head -n 1)
[ -n "$monitor" ] || fail "no input names the sink's monitor: $(cat "$work/list.txt")"
output=$(grep $'\tWhat QarnLiveSink plays$' "$work/list.txt" | cut -f1 | head -n 1)
case "$output" in loopback:?*) ;; *) fail "no output names the sink: $(cat "$work/list.txt")" ;; esac
case "$monitor" in capture:*) ;; *) fail "the monitor is not an input: $monitor" ;; esac
echo "monitor: $monitor"

# record NAME ARGS...: the program with ARGS, recording to $work/NAME.wav;
# once the window is up, its title goes to $work/NAME.title and the mean
# colour where the status line's box stands (read through X: Wine keeps GL
# windows off the screen) to $work/NAME.box; then the command in
# $before_tone runs, the tone goes into the sink and the window is closed.
record() {
  local name=$1
  shift
  wine "$exe" "$@" --seconds 120 --record "$(winepath -w "$work/$name.wav")" \
    </dev/null >"$work/$name.out" 2>"$work/$name.err" &
  live_pid=$!
  local i
  for i in $(seq 600); do
    grep -q '^live: window' "$work/$name.out" 2>/dev/null && break
    kill -0 "$live_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^live: window' "$work/$name.out" || fail "$name: no window: $(cat "$work/$name.out" "$work/$name.err")"
  sleep 1.5
  local line window x y w h
  line=$(tr -d '\r' <"$work/$name.out" | grep -m1 '^editor: ')
  window=$(sed -E 's/.*window=(0x[0-9a-fA-F]+).*/\1/' <<<"$line")
  read -r x y < <(sed -E 's/.*client=(-?[0-9]+),(-?[0-9]+).*/\1 \2/' <<<"$line")
  read -r w h < <(sed -E 's/.*size=([0-9]+),([0-9]+).*/\1 \2/' <<<"$line")
  xwininfo -root -tree | grep -o '"Qarn Analyzer Live - [^"]*"' >"$work/$name.title" || true
  "$xshot" --client "$x,$y,$w,$h" --window "$window" --mean 24,140,180,14 >"$work/$name.box" 2>&1 ||
    fail "$name: the window cannot be read: $(cat "$work/$name.box")"
  eval "$before_tone"
  paplay "$work/tone.wav" || fail "paplay failed"
  # Some silence after the tone, then the window is closed as a user closes
  # it (taskkill without /f sends it WM_CLOSE): the program ends by itself.
  sleep 1.5
  wine_run taskkill /im QarnAnalyzerLive.exe >/dev/null 2>&1 || fail "$name: taskkill failed"
  for i in $(seq 200); do
    kill -0 "$live_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$live_pid" 2>/dev/null && fail "$name: the program did not end in 20 s when its window was closed"
  local status=0
  wait "$live_pid" || status=$?
  live_pid=""
  [ "$status" = 0 ] || fail "$name: the program ended with $status: $(cat "$work/$name.err")"
  tr -d '\r' <"$work/$name.out" >"$work/$name.txt"
  tr -d '\r' <"$work/$name.err" >>"$work/$name.txt"
  python3 "$here/compare_tone.py" "$work/tone.wav" "$work/$name.wav" \
    || fail "$name: the recording is not the tone; the program said: $(cat "$work/$name.txt")"
}

# wait_line NAME PATTERN [TENTHS]: up to 30 s (a loaded machine) or TENTHS
# tenths of a second for a line of the program's output.
wait_line() {
  local i
  for i in $(seq "${3:-300}"); do
    tr -d '\r' <"$work/$1.out" | grep -q -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
# lightness FILE: the mean colour's lightness (0-255) in qarn-xshot's output.
lightness() {
  local hex
  hex=$(grep -o '#[0-9A-Fa-f]\{6\}' "$1" | head -n 1 | tr -d '#')
  [ -n "$hex" ] || fail "no mean colour in $(cat "$1")"
  echo $(((16#${hex:0:2} * 299 + 16#${hex:2:2} * 587 + 16#${hex:4:2} * 114) / 1000))
}

# The monitor chosen by name, through WASAPI capture: no line over the
# picture (the light scheme's background where the box would be).
record chosen --source "$monitor"
grep -qF "qarn-live: source $monitor" "$work/chosen.txt" || fail "not the monitor: $(cat "$work/chosen.txt")"
if grep -q '^status: no input' "$work/chosen.txt"; then fail "chosen: $(grep '^status:' "$work/chosen.txt")"; fi
grep -qx '"Qarn Analyzer Live - Monitor of QarnLiveSink"' "$work/chosen.title" ||
  fail "the title does not name the monitor: $(cat "$work/chosen.title")"
clear=$(lightness "$work/chosen.box")
[ "$clear" -gt 160 ] || fail "a box over the picture with nothing to say (lightness $clear)"

# A name that is nowhere: reported, and the default taken. Wine's own
# default input ("PulseAudio") is where the fallback starts; then the
# monitor is made the default input, and the sink the default output, whose
# loopback the program tries and fails on in turn.
# (Values left by a run that was killed go first.)
wine_run reg delete "$drivers" /v DefaultInput /f >/dev/null 2>&1 || true
wine_run reg delete "$drivers" /v DefaultOutput /f >/dev/null 2>&1 || true
follow() {
  grep -q '^status: .*; listening to PulseAudio instead' "$work/unknown.out" || return 0  # loopback worked
  default_set=1
  wine_run reg add "$drivers" /v DefaultInput /d "${monitor#capture:}" /f >/dev/null 2>&1 || fail "reg add failed"
  local i
  for i in $(seq 100); do
    grep -q '^status: .*; listening to Monitor of QarnLiveSink instead' "$work/unknown.out" && break
    sleep 0.1
  done
  grep -q '^status: .*; listening to Monitor of QarnLiveSink instead' "$work/unknown.out" ||
    fail "the fallback did not follow the default input: $(grep '^status:' "$work/unknown.out")"
  wine_run reg add "$drivers" /v DefaultOutput /d "${output#loopback:}" /f >/dev/null 2>&1 || fail "reg add failed"
  wait_line unknown '^status: cannot record what QarnLiveSink plays: .*; listening to Monitor of QarnLiveSink instead$' ||
    fail "the default output's change was not followed: $(grep '^status:' "$work/unknown.out")"
  wait_line unknown '^title: Qarn Analyzer Live - What the computer plays (QarnLiveSink)$' ||
    fail "the title does not name the new default output: $(grep '^title:' "$work/unknown.out")"
}
before_tone=follow
record unknown --source "capture:{no such device}"
before_tone=""
grep -qF 'no source "capture:{no such device}"' "$work/unknown.txt" \
  || fail "the unknown source was not reported: $(cat "$work/unknown.txt")"
grep -qF 'qarn-live: source loopback' "$work/unknown.txt" || fail "not the default: $(cat "$work/unknown.txt")"
# Wine 8 initializes a loopback stream but gives it no capture client.
fallback=$(grep -E '^status: cannot record what .* plays: .*; listening to .* instead$' "$work/unknown.txt" | tail -n 1)
if [ -z "$fallback" ] && wine --version | grep -q '^wine-8\.'; then
  fail "no line for the loopback's fallback: $(grep '^status:' "$work/unknown.txt")"
fi
echo "${fallback:-the loopback worked}"
grep -qx '"Qarn Analyzer Live - What the computer plays (.*)"' "$work/unknown.title" ||
  fail "the title does not name the default: $(cat "$work/unknown.title")"
if [ -n "$fallback" ]; then
  boxed=$(lightness "$work/unknown.box")
  echo "where the line stands: lightness $boxed with the line, $clear without"
  [ "$boxed" -lt $((clear - 80)) ] || fail "the fallback's line is not over the picture (lightness $boxed)"
fi

# The default chosen in the Input submenu while the monitor is recorded:
# the program opens the new source in the same process. By keys once the
# plug-in menu is open (a click in the editor's bottom right corner): up
# three entries from the bottom (Size, Readings, Input), into the submenu,
# its first entry. A click Wine loses is tried again.
to_default() {
  local try
  for try in 1 2 3; do
    xdotool mousemove $((x + w - 6)) $((y + h - 5)) sleep 0.05 mousemove $((x + w - 5)) $((y + h - 5)) \
      sleep 0.05 click 1 sleep 1
    xdotool key Up sleep 0.2 key Up sleep 0.2 key Up sleep 0.2 key Right sleep 0.5 key Return
    wait_line switch '^input: (default)$' 80 && break
    xdotool key Escape sleep 0.2 key Escape
  done
  wait_line switch '^input: (default)$' || fail "the Input submenu did not take the default: $(cat "$work/switch.out")"
  wait_line switch '^title: Qarn Analyzer Live - What the computer plays' ||
    fail "the title did not follow the new source: $(cat "$work/switch.out")"
  if [ -n "$fallback" ]; then
    wait_line switch '^status: cannot record what .* plays: .*; listening to .* instead$' ||
      fail "no fallback line after the switch: $(grep '^status:' "$work/switch.out")"
  fi
}
before_tone=to_default
record switch --source "$monitor"
before_tone=""
grep -x 'title: .*' "$work/switch.txt" | tail -n 1

# The monitor's sink goes while it is recorded, and comes back.
away_and_back() {
  local module
  module=$(pactl list short modules | awk '$2 == "module-null-sink" && /qarn_live_sink/ {print $1}')
  [ -n "$module" ] || fail "the sink's module is not found"
  pactl unload-module "$module"
  wait_line gone '^status: no input: .*Monitor of QarnLiveSink' ||
    fail "no 'no input' line without the sink: $(grep '^status:' "$work/gone.out")"
  pactl load-module $sink >/dev/null
  pactl set-default-sink qarn_live_sink
  wait_line gone '^status: $' || fail "the line stayed with the sink back: $(grep '^status:' "$work/gone.out")"
}
before_tone=away_and_back
record gone --source "$monitor"
grep '^status: no input' "$work/gone.txt" | head -n 1
echo "PASS"
