#!/usr/bin/env bash
# The main job: builds both plug-ins, loads each in qarn-host in every
# format (VST 2.4, the VST 3 bundle, the CLAP module), prints its info, runs
# a generated stereo signal through it at 44.1 and 96 kHz and reports
# whether the output equals the input, draws the five pictures of a
# generated file, shows the Linux editor for a moment and builds the
# installers (dist/*.deb and dist/*-setup.exe).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Wine keeps a server running after the last program; end it with the run.
trap 'WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qarn-wine-prefix} wineserver -k >/dev/null 2>&1 || true' EXIT
bash scripts/install-deps.sh
bash scripts/build.sh
. tests/integration/wine-env.sh

host=build/native/tools/qarn-host/qarn-host
so=build/native/src/plugin/QarnAnalyzer.so
exe=build/mingw/tools/qarn-host/qarn-host.exe
dll=build/mingw/src/plugin/QarnAnalyzer.dll

for plugin in "$so" build/native/vst3/QarnAnalyzer.vst3 build/native/clap/QarnAnalyzer.clap; do
  echo "== Linux plug-in: $plugin"
  "$host" info "$plugin"
  for rate in 44100 96000; do
    "$host" run "$plugin" --gen sine:1000 --rate "$rate" --block 512 --check-passthrough
  done
done

for plugin in "$dll" build/mingw/vst3/QarnAnalyzer.vst3 build/mingw/clap/QarnAnalyzer.clap; do
  echo "== Windows plug-in under Wine: $plugin"
  wine_run "$exe" info "$plugin"
  for rate in 44100 96000; do
    wine_run "$exe" run "$plugin" --gen sine:1000 --rate "$rate" --block 512 --check-passthrough
  done
done

echo "== Analyzer pictures of a generated 48 kHz file (build/demo/*.png)"
mkdir -p build/demo
"$host" run "$so" --gen sine:1000:0.5 --rate 48000 --seconds 1 --out build/demo/sine-48k.wav >/dev/null
for mode in spectrum bargraph scope phase sonogram; do
  build/native/tools/qarn-render/qarn-render build/demo/sine-48k.wav --out "build/demo/$mode.png" --mode "$mode" \
    --set bgcolor=dark
done

echo "== The Linux plug-in's editor on the X display, 3 s of music (build/demo/editor-linux.png)"
"$host" editor "$so" --gen music --rate 48000 --seconds 3 --at 2:shot:build/demo/editor-linux.png

echo "== The release packages and the installers, from the plug-ins just built (dist/)"
bash scripts/package.sh --windows "$dll" --linux "$so"

echo "== Qarn Analyzer Live on a tone played into a PulseAudio server of the demo's own (build/demo/live.png)"
"$host" run "$so" --gen sine:997:0.5 --rate 48000 --seconds 3 --out build/demo/live-tone.wav >/dev/null
(
  # The server's socket and files in a folder of its own; a null sink is the default output.
  pa=$(mktemp -d)
  mkdir -p "$pa/run" "$pa/home" && chmod 700 "$pa/run"
  printf '%s\n' "load-module module-native-protocol-unix auth-anonymous=1 socket=$pa/native" \
    "load-module module-null-sink sink_name=demo rate=48000 sink_properties=device.description=Demo" \
    "set-default-sink demo" >"$pa/server.pa"
  HOME=$pa/home XDG_RUNTIME_DIR=$pa/run PULSE_RUNTIME_PATH=$pa/run PULSE_STATE_PATH=$pa/home \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$pa/server.pa" </dev/null >"$pa/log" 2>&1 &
  server=$!
  trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$pa"' EXIT
  # The program keeps its choices per user: here in the demo's folder.
  export PULSE_SERVER=unix:$pa/native XDG_CONFIG_HOME=$pa/config
  for _ in $(seq 100); do [ -S "$pa/native" ] && break; sleep 0.1; done
  build/native/tools/qarn-live/qarn-live --list
  build/native/tools/qarn-live/qarn-live --seconds 4 --at 3:shot:build/demo/live.png &
  sleep 1.5
  paplay build/demo/live-tone.wav
  wait $!
)
