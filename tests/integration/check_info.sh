#!/usr/bin/env bash
# The plug-in's info as a host sees it.
. "$(dirname "$0")/common.sh"
host=$2 plugin=$3
out=$(run_host "$host" info "$plugin" | tr -d '\r')
echo "$out"
expect() { grep -qxF "$1" <<<"$out" || fail "missing line: $1"; }
expect "name: Qarn Analyzer"
expect "vendor: Halvorix"
expect "product: Halvorix Qarn Analyzer"
expect "vst version: 2400"
expect "unique id: 0xC00D3DBD"
expect "version: 1"
expect "inputs: 2"
expect "outputs: 2"
expect "programs: 1"
expect "parameters: 13"
expect 'param 0: name="freq" label="" display="log" value=1.000000'
expect 'param 4: name="mode" label="" display="spectru" value=0.000000'
expect 'param 8: name="p.type" label="" display="normal" value=0.000000'
expect 'param 10: name="palette" label="" display="warm" value=1.000000'
expect 'param 12: name="sg.draw" label="" display="stereo" value=0.000000'
# Editor, replacing, chunks and double replacing.
expect "flags: 0x1031"
