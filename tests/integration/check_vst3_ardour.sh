#!/usr/bin/env bash
# The Linux VST 3 bundle in Ardour 7, headless (ardour7-lua, Dummy backend):
#   check_vst3_ardour.sh BUNDLE OUTDIR
# 1. Null test at block sizes 1024 and 64: the backend's white noise feeds a
#    track with the plug-in and a polarity-inverted track without it, both
#    summed on a bus; the bus must stay at exactly zero (-inf dB) while the
#    track carries the noise, and Ardour reports the plug-in active, not
#    bypassed, and timed while it ran (an idle plug-in would null too).
# 2. State: a session saved with a parameter set and a MIDI mapping (from a
#    defaults file) reloads without the defaults file with the value, and
#    saved again its plug-in state still holds the value and the mapping.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(readlink -f "${1:?usage: check_vst3_ardour.sh BUNDLE OUTDIR}")
out=${2:?usage: check_vst3_ardour.sh BUNDLE OUTDIR}
mode=native
. "$here/state-lib.sh"
fail() { echo "check_vst3_ardour: FAIL: $*" >&2; exit 1; }
for tool in ardour7-lua base64; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done
[ -x /usr/lib/ardour7/ardour-vst3-scanner ] || fail "no ardour-vst3-scanner (scripts/install-deps.sh)"
[ -d "$bundle" ] || fail "no bundle at $bundle"

mkdir -p "$out"
work=$(cd "$out" && pwd)/ardour-vst3
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/config" "$work/cache"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
unset DISPLAY
cp -r "$bundle" "$HOME/.vst3/"
# Ardour trusts its cache only for a module older by a whole second.
find "$HOME/.vst3" -exec touch -h -d "@$(($(date +%s) - 60))" {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/QarnAnalyzer.vst3" \
  >"$work/scan.log" 2>&1 || fail "Ardour's scanner rejected the bundle: $(cat "$work/scan.log")"
grep -q 'name="Qarn Analyzer"' "$work"/cache/ardour7/vst/*.v3i || fail "no cache entry: $(cat "$work/scan.log")"

lua() {  # lua NAME: runs $work/NAME.lua, output in $work/NAME.log
  timeout 120 ardour7-lua "$work/$1.lua" >"$work/$1.log" 2>&1 || fail "$1: $(tail -n 5 "$work/$1.log")"
  grep -q '^Error' "$work/$1.log" && fail "$1: $(grep '^Error' "$work/$1.log")"
  return 0
}

# ---- null test ------------------------------------------------------------------
for block in 1024 64; do
  cat >"$work/null$block.lua" <<EOF
local b = AudioEngine:set_backend("None (Dummy)", "", "")
b:set_device_name("${QARN_ARDOUR_SIGNAL:-Uniform White Noise}")
b:set_buffer_size($block)
local s = create_session("$work/null$block", "null", 48000)
assert(s, "cannot create the session")
-- Without automatic input connections, which Ardour makes later on a thread
-- of its own and which would add a second capture port to an input.
local function track(name)
  local t = s:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false):front()
  t:input():disconnect_all(nil)
  for c = 0, 1 do assert(t:input():audio(c):connect("system:capture_" .. (c + 1)) == 0) end
  return t
end
local a = track("Analyzer")
local ref = track("Reference")
local bus = s:new_audio_route(2, 2, nil, 1, "Null", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Qarn Analyzer", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "Ardour cannot instantiate the plug-in")
assert(a:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert the plug-in")
for _, t in ipairs({a, ref}) do
  t:output():disconnect_all(nil)
  for c = 0, 1 do assert(t:output():audio(c):connect(bus:input():audio(c):name()) == 0) end
end
bus:output():disconnect_all(nil)
for c = 0, 1 do ref:phase_control():set_phase_invert(c, true) end
s:cfg():set_session_monitoring(ARDOUR.MonitorChoice.MonitorInput)
print("block " .. b:buffer_size())
-- Peaks from the set-up (connections made one by one) are forgotten.
ARDOUR.LuaAPI.usleep(1000000)
for _, r in ipairs({a, ref, bus}) do r:peak_meter():reset_max() end
ARDOUR.LuaAPI.usleep(2000000)
for c = 0, 1 do
  print(string.format("level %d track %.2f reference %.2f bus %s", c, a:peak_meter():meter_level(c, ARDOUR.MeterType.MeterPeak),
                      ref:peak_meter():meter_level(c, ARDOUR.MeterType.MeterPeak),
                      tostring(bus:peak_meter():meter_level(c, ARDOUR.MeterType.MeterPeak))))
end
-- An inactive or bypassed plug-in would null as well: Ardour must report it
-- active and enabled, and have timed its runs (get_stats has data).
local timed = p:to_insert():get_stats(0, 0, 0, 0)
print("plugin active " .. tostring(p:active()) .. " enabled " .. tostring(p:to_insert():enabled()) .. " timed " .. tostring(timed))
close_session()
EOF
  lua "null$block"
  grep -q "^block $block\$" "$work/null$block.log" || fail "the backend did not take block size $block"
  levels=$(grep '^level ' "$work/null$block.log")
  echo "block $block: $levels"
  [ "$(grep -c 'bus -inf$' <<<"$levels")" = 2 ] || fail "no null at block size $block: $levels"
  awk '{ if ($4 < -30 || $6 < -30) exit 1 }' <<<"$levels" || fail "no signal through the plug-in at block size $block"
  grep -qx 'plugin active true enabled true timed true' "$work/null$block.log" ||
    fail "the plug-in did not run at block size $block: $(grep '^plugin ' "$work/null$block.log" || tail -n 3 "$work/null$block.log")"
done

# ---- state across save and reload ------------------------------------------------
mkdir -p "$XDG_CONFIG_HOME/Halvorix"
hex_to_file "$(chunk_header)$(rec_owner 'Qarn Analyzer')$(rec_map 2 0xB007)" \
  "$XDG_CONFIG_HOME/Halvorix/Qarn Analyzer.defaults"
cat >"$work/save.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$work/state", "state", 48000)
assert(s, "cannot create the session")
local t = s:new_audio_track(2, 2, nil, 1, "Analyzer", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Qarn Analyzer", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "Ardour cannot instantiate the plug-in")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert the plug-in")
assert(ARDOUR.LuaAPI.set_processor_param(p, 4, 0.5), "cannot set the parameter")
s:save_state("", false, false, false, false, false)
close_session()
EOF
lua save
rm "$XDG_CONFIG_HOME/Halvorix/Qarn Analyzer.defaults"
cat >"$work/reload.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$work/state", "state")
assert(s, "cannot load the session")
local t = s:route_by_name("Analyzer")
local p = t:nth_plugin(0)
assert(not p:isnil(), "the plug-in is gone")
print("mode " .. ARDOUR.LuaAPI.get_processor_param(p, 4))
s:save_state("again", false, false, false, false, false)
close_session()
EOF
lua reload
grep -qx "mode 0.5" "$work/reload.log" || fail "the value did not survive: $(grep '^mode' "$work/reload.log")"
# The plug-in state Ardour stored the second time: a preset blob around our chunk.
state=$(sed -n 's|.*<chunk>\(.*\)</chunk>.*|\1|p' "$work/state/again.ardour" | base64 -d | od -An -tx1 -v | tr -d ' \n')
[ -n "$state" ] || fail "no plug-in state in the re-saved session"
grep -q "$(chunk_header)" <<<"$state" || fail "the stored state holds no chunk"
grep -q "$(rec_value 4 32000)" <<<"$state" || fail "the stored state lost the value"
grep -q "$(rec_map 2 0xB007)" <<<"$state" || fail "the stored state lost the MIDI mapping"
echo "ardour vst3: null at 1024 and 64, value and state survive save and reload"
