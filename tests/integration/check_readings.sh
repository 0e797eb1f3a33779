#!/usr/bin/env bash
# The readings over the editor's picture (the .so, VST 3 and CLAP natively,
# the .dll under Wine), switched on through a prepared settings file, with
# a steady 1 kHz sine: "Reset on play" starts them afresh when the host's
# transport starts (qarn-host's T:play), and the short-term loudness is seen
# filling again; without it the numbers stand still. Readings off: nothing
# is drawn where they would be, and no peak label.
# usage: check_readings.sh native|wine HOST PLUGIN QARN_XSHOT
#
# Natively on a display of its own: a window of another test over the
# editor would read as numbers that move. Wine keeps the shared display its
# desktop runs on (the tests hold its lock).
if [ "$1" = native ]; then
  unset DISPLAY
  n=${QARN_READINGS_DISPLAY:-87}
  while xdpyinfo -display ":$n" >/dev/null 2>&1 || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export QARN_XVFB_DISPLAY=$n
fi
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/editor-lib.sh"
host=$2 plugin=$3
export QARN_XSHOT=$4
xvfb_pid=""
if [ "$mode" = native ]; then
  xvfb_pid=$(pgrep -f "^Xvfb :$n " || true)
  [ -n "$xvfb_pid" ] || fail "no X server started on :$n"
fi
tmp=$(mktemp -d)
if [ "$mode" = wine ]; then
  appdata=$(winepath -u "$(wine_run cmd /c echo %APPDATA% | tr -d '\r')")
else
  appdata=$XDG_CONFIG_HOME
fi
[ -n "$appdata" ] && [ -d "$appdata" ] || fail "no application data folder ('$appdata')"
settings="$appdata/Halvorix/Qarn Analyzer.settings"
mkdir -p "$appdata/Halvorix"
saved=""
[ -e "$settings" ] && saved="$tmp/saved.settings" && cp "$settings" "$saved"
trap 'editor_stop; if [ -n "$saved" ]; then cp "$saved" "$settings"; else rm -f "$settings"; fi; rm -rf "$tmp" "$editor_dir"; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT

# The short-term loudness's value in the panel (100 % layout: its second
# line), as the mean colours of cells about a character wide, so that one
# digit's change shows; and the peak label's place for a 1 kHz sine at
# -20 dBFS on the logarithmic scale.
short() {
  local args=() x out
  for x in 638 644 650 656 662 668 674 680; do args+=(--mean "$x,27,6,10"); done
  out=$(editor_xshot 0 "${args[@]}" | awk '{print $3}' | tr '\n' ' ') || true
  [[ "$out" =~ ^(#[0-9A-Fa-f]{6}\ ){8}$ ]] || editor_unreadable "the short-term value's cells"
  echo "$out"
}
label() { editor_mean 414 65 170 13; }

now() { date +%s.%N; }
# Waits until T seconds after the editor opened.
at() { sleep "$(awk -v t0="$t0" -v t="$1" -v n="$(now)" 'BEGIN { d = t0 + t - n; print (d > 0 ? d : 0) }')"; }

# run SETTINGS: the editor for 12 s with the transport starting at 6 s;
# sets S1, S2 (the short-term value at 1 and 2 s), S5, S6 (at 7 and 8 s)
# and L (the label's place). The 3 s window must be full before the
# transport starts, also when a busy machine (Wine under a parallel run)
# feeds the audio slower than the clock.
run() {
  printf '%s' "$1" >"$settings"
  editor_start "$host" editor "$plugin" --gen sine:1000:0.1 --at 6:play --at 12:close ||
    fail "editor did not open: $(editor_err)"
  t0=$(now)
  at 1
  S1=$(short)
  L=$(label)
  at 2
  S2=$(short)
  at 7
  S5=$(short)
  at 8
  S6=$(short)
  if [ -n "${QARN_READINGS_DEBUG:-}" ]; then
    echo "debug: $S1 $S2 $S5 $S6 $L at $(awk -v t0="$t0" -v n="$(now)" 'BEGIN { print n - t0 }')" >&2
    shots=$((${shots:-0} + 1))
    editor_shot "$QARN_READINGS_DEBUG-$shots.png"
  fi
  editor_wait 30 || fail "host did not close"
  [ "$EDITOR_STATUS" = 0 ] || fail "host status $EDITOR_STATUS: $(editor_err)"
}

all='readings-levels=on
readings-correlation=on
readings-peak-label=on
'
# The audio runs from before the editor opens: by 6 s the short-term
# window is full and the steady sine's readings stand still.
run "${all}readings-reset-on-play=on
"
[ "$S5" != "$S6" ] || fail "reset on play: the short-term value stood still after the transport started ($S5)"
onS=$S5 onLabel=$L
run "${all}readings-reset-on-play=off
"
[ "$S5" = "$S6" ] || fail "no reset on play: the short-term value moved after the transport started ($S5, $S6)"

run 'editor-scale=100
'
# (The first second is left out: under Wine the picture may still settle.)
[ "$S5" = "$S6" ] || fail "readings off: the panel's place changed ($S5, $S6)"
[ "$S5" != "$onS" ] && [ "$S6" != "$onS" ] || fail "readings off and on look alike there ($S5, $onS)"
[ "$L" != "$onLabel" ] || fail "no peak label beside the sine ($L)"
echo "readings: ok"
