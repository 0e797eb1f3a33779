#!/usr/bin/env bash
# qarn-host against VST 2.4 plug-ins that no one here wrote: our declarations
# agree with independent implementations.
set -euo pipefail
host=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
plugin=/usr/lib/vst/lsp-plugins/spectrum-analyzer-x2.so
[ -f "$plugin" ] || fail "$plugin is missing (scripts/install-deps.sh installs lsp-plugins-vst)"
out=$("$host" info "$plugin")
echo "$out" | head -n 12
grep -qx "name: Spectrum Analyzer x2" <<<"$out" || fail "name"
grep -qx "inputs: 2" <<<"$out" || fail "inputs"
grep -qx "vst version: 2400" <<<"$out" || fail "vst version"
for precision in float accumulate; do
  out=$("$host" run "$plugin" --gen sine:440 --seconds 0.3 --rate 48000 --blocks 256,100,0,7 --block 256 \
    --precision $precision --check-passthrough)
  echo "$out"
  grep -q "passthrough: bit-exact" <<<"$out" || fail "$precision passthrough"
done
