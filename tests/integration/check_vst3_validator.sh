#!/usr/bin/env bash
# Steinberg's validator on a VST 3 bundle: check_vst3_validator.sh native|wine
# BUNDLE [-e]. The validator is found through QARN_VST3_VALIDATOR (its folder
# or the binary); without it the test is skipped (exit 77).
set -euo pipefail
mode=$1 bundle=$2
shift 2
. "$(dirname "$0")/common.sh" "$mode"
name=validator
[ "$mode" = wine ] && name=validator.exe
tool=${QARN_VST3_VALIDATOR:-}
[ -n "$tool" ] && [ ! -d "$tool" ] && tool=$(dirname "$tool")
if [ -z "$tool" ] || [ ! -f "$tool/$name" ]; then
  echo "skipped: no $name (set QARN_VST3_VALIDATOR to the validator's folder)"
  exit 77
fi
for f in Contents/Resources/moduleinfo.json \
         "Contents/$([ "$mode" = wine ] && echo x86_64-win/QarnAnalyzer.vst3 || echo x86_64-linux/QarnAnalyzer.so)"; do
  [ -f "$bundle/$f" ] || fail "bundle lacks $f"
done
if [ "$mode" = wine ]; then
  target="Z:${bundle//\//\\}"
else
  target=$bundle
fi
set +e
out=$(run_host "$tool/$name" "$@" "$target" 2>&1)
status=$?
set -e
summary=$(grep -E "tests? passed|failed test|Executed [0-9]+ Tests" <<<"$out" || true)
echo "$summary"
if [ $status -ne 0 ] || ! grep -qE "(^| )0 tests failed|^0 failed test" <<<"$summary"; then
  grep -E "\[Failed\]|ERROR|Error" <<<"$out" | head -40 >&2 || true
  fail "validator ${*:-} reported failures (exit $status)"
fi
