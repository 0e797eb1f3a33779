#!/usr/bin/env bash
# Pictures a second on the screen and CPU of the whole host process, for an
# open editor fed noise (every picture differs), at several host idle rates.
# Machines are noisy: compare rows of one run, not runs.
#
#   bench/editor_rate.sh [so|dll|clap|clap-dll|both|all] [IDLE_HZ...]
#                                 (default: both, the .so and the .dll; 15 24 100)
#
# Needs the native and Windows trees (scripts/build.sh) and an X display
# (Xvfb is started as the tests do). The .dll runs under Wine; its process
# CPU leaves out the Wine server's. clap and clap-dll are the CLAP modules,
# whose editors qarn-host's own timers drive (the idle rate is then moot).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-both}
shift || true
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(15 24 100)
native=$root/build/native
xrate=$native/tools/qarn-xrate/qarn-xrate
seconds=${QARN_BENCH_SECONDS:-5}
. "$root/tests/integration/wine-env.sh"

# QARN_BENCH_SO and QARN_BENCH_DLL name other builds of the .so and the .dll
# (an older one, say, to compare in one run).
# CPU seconds of a process so far (user + system).
cpu() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.3f", ($14 + $15) / hz}' "/proc/$1/stat"; }

native_kind() { [ "$1" = so ] || [ "$1" = clap ]; }

measure() {  # KIND IDLE_HZ
  local kind=$1 hz=$2 log pid line client pid2 c0 c1 rate
  log=$(mktemp)
  local plugin
  case $kind in
    so) plugin=${QARN_BENCH_SO:-$native/src/plugin/QarnAnalyzer.so} ;;
    clap) plugin=$native/clap/QarnAnalyzer.clap ;;
    dll) plugin=${QARN_BENCH_DLL:-$root/build/mingw/src/plugin/QarnAnalyzer.dll} ;;
    clap-dll) plugin=$root/build/mingw/clap/QarnAnalyzer.clap ;;
  esac
  if native_kind "$kind"; then
    "$native/tools/qarn-host/qarn-host" editor "$plugin" --gen noise --rate 44100 \
      --seconds $((seconds + 4)) --idle-hz "$hz" >"$log" 2>&1 &
  else
    wine "$root/build/mingw/tools/qarn-host/qarn-host.exe" editor "$plugin" \
      --gen noise --rate 44100 --seconds $((seconds + 4)) --idle-hz "$hz" </dev/null >"$log" 2>&1 &
  fi
  pid=$!
  for _ in $(seq 300); do grep -q '^editor:' "$log" && break; sleep 0.1; done
  line=$(tr -d '\r' <"$log" | grep '^editor:' || true)
  if [ -z "$line" ]; then
    echo "$kind idle $hz: the editor did not open" >&2
    cat "$log" >&2
    wait "$pid" || true
    return 1
  fi
  client=$(echo "$line" | sed -E 's/.*client=(-?[0-9]+),(-?[0-9]+) size=([0-9]+),([0-9]+).*/\1,\2,\3,\4/')
  # Under Wine the program is a child of the wine loader that was started.
  pid2=$pid
  native_kind "$kind" || pid2=$(pgrep -n -f "qarn-host.exe editor .* --idle-hz $hz\$" || echo "$pid")
  sleep 1.5
  c0=$(cpu "$pid2")
  rate=$("$xrate" --client "$client" --seconds "$seconds" $(native_kind "$kind" || echo --wine))
  c1=$(cpu "$pid2")
  wait "$pid" || true
  rm -f "$log"
  awk -v k="$kind" -v hz="$hz" -v r="$rate" -v c0="$c0" -v c1="$c1" -v s="$seconds" 'BEGIN {
    split(r, f, " "); printf "%-8s %8s %12.1f %14.0f\n", k, hz, f[6], (c1 - c0) * 1000 / s }'
}

printf "%-8s %8s %12s %14s\n" build idle/s pictures/s "CPU ms/s"
for kind in so dll clap clap-dll; do
  case $which in
    all) ;;
    both) [ "$kind" = so ] || [ "$kind" = dll ] || continue ;;
    *) [ "$which" = "$kind" ] || continue ;;
  esac
  for hz in "${rates[@]}"; do measure "$kind" "$hz"; done
done
