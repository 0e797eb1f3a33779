#!/usr/bin/env bash
# Pictures a second of the .so's editor in Ardour 7 (its own idle rate, about
# 24 calls a second), or of the VST 3 bundle's (Ardour's run loop), counted
# on the screen by qarn-xrate while the Dummy backend feeds white noise, so
# that every picture differs.
#
#   bench/ardour_rate.sh [SECONDS] [so|vst3]     (default 5 so)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
plugin=$root/build/native/src/plugin/QarnAnalyzer.so
[ "${2:-so}" = vst3 ] && plugin=$root/build/native/vst3/QarnAnalyzer.vst3
QARN_XRATE=$root/build/native/tools/qarn-xrate/qarn-xrate QARN_XRATE_SECONDS=${1:-5} \
  QARN_ARDOUR_DEVICE="Uniform White Noise" \
  bash "$root/tests/integration/check_ardour.sh" "$plugin" "$out" | grep pictures
