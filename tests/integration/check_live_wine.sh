#!/usr/bin/env bash
# QarnAnalyzerLive.exe under Wine, on a PulseAudio server of this check's
# own (a null sink as the default output) through Wine's PulseAudio driver:
# --list has the default first and names the sink's monitor as an input; a
# tone played into the sink is recorded through WASAPI capture from that
# input, the same tone at the same level (compare_tone.py); a --source that
# names nothing is reported and the default taken, whose loopback Wine 8
# cannot give: the fallback to the default input (the monitor here) says so
# in its line and records the tone too.
# usage: check_live_wine.sh wine QARNANALYZERLIVE.EXE
. "$(dirname "$0")/common.sh"
exe=$2
[ "$mode" = wine ] || fail "this check runs the Windows program under Wine"
for program in pulseaudio paplay python3; do
  command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh installs it)"
done
work=$(mktemp -d)
pa_pid="" live_pid=""
# The program keeps its choices in the prefix's settings file: put back
# what was there.
appdata=$(winepath -u "$(wine_run cmd /c echo %APPDATA% | tr -d '\r')")
[ -n "$appdata" ] && [ -d "$appdata" ] || fail "no application data folder ('$appdata')"
settings="$appdata/Halvorix/Qarn Analyzer.settings"
saved=""
[ ! -e "$settings" ] || { saved="$work/saved.settings" && cp "$settings" "$saved"; }
cleanup() {
  [ -z "$live_pid" ] || kill "$live_pid" 2>/dev/null || true
  if [ -n "$pa_pid" ]; then
    kill "$pa_pid" 2>/dev/null || true
    wait "$pa_pid" 2>/dev/null || true
  fi
  if [ -n "$saved" ]; then cp "$saved" "$settings"; else rm -f "$settings"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server: its socket, runtime files and cookie inside $work only.
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
cat >"$work/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native
load-module module-null-sink sink_name=qarn_live_sink rate=48000 sink_properties=device.description=QarnLiveSink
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
case "$monitor" in capture:*) ;; *) fail "the monitor is not an input: $monitor" ;; esac
echo "monitor: $monitor"

# record NAME ARGS...: the program for 9 s with ARGS, recording to
# $work/NAME.wav; the tone goes into the sink once the window is up.
record() {
  local name=$1
  shift
  wine "$exe" "$@" --seconds 9 --record "$(winepath -w "$work/$name.wav")" \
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
  paplay "$work/tone.wav" || fail "paplay failed"
  local status=0
  wait "$live_pid" || status=$?
  live_pid=""
  [ "$status" = 0 ] || fail "$name: the program ended with $status: $(cat "$work/$name.err")"
  tr -d '\r' <"$work/$name.out" >"$work/$name.txt"
  tr -d '\r' <"$work/$name.err" >>"$work/$name.txt"
  python3 "$here/compare_tone.py" "$work/tone.wav" "$work/$name.wav" \
    || fail "$name: the recording is not the tone; the program said: $(cat "$work/$name.txt")"
}

# The monitor chosen by name, through WASAPI capture.
record chosen --source "$monitor"
grep -qF "qarn-live: source $monitor" "$work/chosen.txt" || fail "not the monitor: $(cat "$work/chosen.txt")"
if grep -q '^status: no input' "$work/chosen.txt"; then fail "chosen: $(grep '^status:' "$work/chosen.txt")"; fi

# A name that is nowhere: reported, and the default taken.
record unknown --source "capture:{no such device}"
grep -qF 'no source "capture:{no such device}"' "$work/unknown.txt" \
  || fail "the unknown source was not reported: $(cat "$work/unknown.txt")"
grep -qF 'qarn-live: source loopback' "$work/unknown.txt" || fail "not the default: $(cat "$work/unknown.txt")"
# Wine 8 initializes a loopback stream but gives it no capture client.
fallback=$(grep -E '^status: cannot record what .* plays: .*; listening to .* instead$' "$work/unknown.txt" | head -n 1)
if [ -z "$fallback" ] && wine --version | grep -q '^wine-8\.'; then
  fail "no line for the loopback's fallback: $(grep '^status:' "$work/unknown.txt")"
fi
echo "${fallback:-the loopback worked}"
echo "PASS"
