#!/usr/bin/env bash
# CPU of the whole host process with an open editor, ours beside a peer
# analyzer's (Debian's lsp-plugins-vst, spectrum analyzer x2), in one run:
# the same host window, effEditIdle every 10 ms, a sine plus noise at
# 44.1 kHz, Xvfb and Mesa's software GL. The two alternate ROUNDS times, so
# that a busy machine weighs on both alike; ratios hold, absolute times do not.
#
#   bench/editor_cpu.sh [ROUNDS]     (default 3)
#
# Prints pictures a second (counted on the screen by qarn-xrate) and CPU ms a
# second for each run, then the medians and the ratio ours / peer. With
# QARN_BENCH_BEFORE naming an older build of the .so, it runs in each round
# too ("before"), for a before-and-after in the same run. With
# QARN_BENCH_READINGS=1 ours also runs with every reading on ("readings":
# levels, correlation and the peak label, through its settings file).
# Every run of ours reads a settings file of the bench's own, never the
# developer's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
native=$root/build/native
host=$native/tools/qarn-host/qarn-host
xrate=$native/tools/qarn-xrate/qarn-xrate
ours=$native/src/plugin/QarnAnalyzer.so
peer=/usr/lib/vst/lsp-plugins/spectrum-analyzer-x2.so
seconds=${QARN_BENCH_SECONDS:-5}
[ -f "$peer" ] || { echo "$peer is missing (scripts/install-deps.sh installs lsp-plugins-vst)" >&2; exit 2; }
. "$root/tests/integration/x-env.sh"

cpu() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.3f", ($14 + $15) / hz}' "/proc/$1/stat"; }

cfg_off=$(mktemp -d) cfg_on=$(mktemp -d)
mkdir -p "$cfg_on/Halvorix"
printf 'readings-levels=on\nreadings-correlation=on\nreadings-peak-label=on\n' >"$cfg_on/Halvorix/Qarn Analyzer.settings"
trap 'rm -rf "$cfg_off" "$cfg_on"' EXIT

run() {  # PLUGIN CONFIG_HOME -> "pictures/s cpu-ms/s"
  local log pid line client c0 c1 rate
  log=$(mktemp)
  XDG_CONFIG_HOME=$2 "$host" editor "$1" --gen sine-noise:1000:0.5:0.05 --rate 44100 --idle-hz 100 --seconds $((seconds + 4)) \
    >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q '^editor:' "$log" && break; sleep 0.1; done
  line=$(grep '^editor:' "$log" || true)
  [ -n "$line" ] || { echo "the editor of $1 did not open" >&2; cat "$log" >&2; return 1; }
  client=$(echo "$line" | sed -E 's/.*client=(-?[0-9]+),(-?[0-9]+) size=([0-9]+),([0-9]+).*/\1,\2,\3,\4/')
  sleep 2
  c0=$(cpu "$pid")
  rate=$("$xrate" --client "$client" --rect "0,0,$(echo "$client" | cut -d, -f3),$(echo "$client" | cut -d, -f4)" \
    --seconds "$seconds")
  c1=$(cpu "$pid")
  wait "$pid" || true
  rm -f "$log"
  awk -v r="$rate" -v c0="$c0" -v c1="$c1" -v s="$seconds" 'BEGIN { split(r, f, " "); printf "%.1f %.0f\n", f[6], (c1 - c0) * 1000 / s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

out=$(mktemp)
printf "%-6s %5s %12s %10s\n" editor round pictures/s "CPU ms/s"
contenders="ours peer"
[ -z "${QARN_BENCH_BEFORE:-}" ] || contenders="ours before peer"
[ -z "${QARN_BENCH_READINGS:-}" ] || contenders="$contenders readings"
for r in $(seq "$rounds"); do
  for who in $contenders; do
    case $who in
      ours) plugin=$ours cfg=$cfg_off ;;
      readings) plugin=$ours cfg=$cfg_on ;;
      before) plugin=$QARN_BENCH_BEFORE cfg=$cfg_off ;;
      *) plugin=$peer cfg=$cfg_off ;;
    esac
    read -r pics ms < <(run "$plugin" "$cfg")
    printf "%-6s %5d %12s %10s\n" "$who" "$r" "$pics" "$ms"
    echo "$who $pics $ms" >>"$out"
  done
done
o=$(awk '$1 == "ours" { print $3 }' "$out" | median)
p=$(awk '$1 == "peer" { print $3 }' "$out" | median)
op=$(awk '$1 == "ours" { print $2 }' "$out" | median)
pp=$(awk '$1 == "peer" { print $2 }' "$out" | median)
if [ -n "${QARN_BENCH_BEFORE:-}" ]; then
  b=$(awk '$1 == "before" { print $3 }' "$out" | median)
  bp=$(awk '$1 == "before" { print $2 }' "$out" | median)
  awk -v b="$b" -v bp="$bp" -v p="$p" 'BEGIN {
    printf "median: before %.0f ms/s at %.1f pictures/s, ratio %.2f\n", b, bp, b / p }'
fi
if [ -n "${QARN_BENCH_READINGS:-}" ]; then
  g=$(awk '$1 == "readings" { print $3 }' "$out" | median)
  gp=$(awk '$1 == "readings" { print $2 }' "$out" | median)
  awk -v g="$g" -v gp="$gp" -v p="$p" -v o="$o" 'BEGIN {
    printf "median: readings on %.0f ms/s at %.1f pictures/s, ratio %.2f (%.2f of ours with them off)\n", g, gp, g / p, g / o }'
fi
rm -f "$out"
awk -v o="$o" -v p="$p" -v op="$op" -v pp="$pp" 'BEGIN {
  printf "median: ours %.0f ms/s at %.1f pictures/s, peer %.0f ms/s at %.1f pictures/s, ratio %.2f\n", o, op, p, pp, o / p }'
