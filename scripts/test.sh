#!/usr/bin/env bash
# Runs every test: the unit tests (qarn_tests, and the X11 window, menu and
# message box tests on an X display) and the plug-in's stress run under ASan
# and UBSan, the threaded ones and an end-to-end editor run under TSan,
# bounded fuzzing, then the unit and integration tests of the
# release trees (the native .so and the .dll under Wine). Exits non-zero on
# the first failing stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Wine keeps a server running after the last program; end it with the run.
trap 'WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qarn-wine-prefix} wineserver -k >/dev/null 2>&1 || true' EXIT
jobs=${QARN_JOBS:-2}
fuzz_seconds=${QARN_FUZZ_SECONDS:-20}

bash scripts/install-deps.sh
bash scripts/build.sh

echo "== unit tests under AddressSanitizer and UBSan"
CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQARN_SANITIZE=ON \
  -DQARN_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs" --target qarn_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build/asan/tests/qarn_tests --gtest_brief=1
echo "== X11 window, menu and message box tests under AddressSanitizer and UBSan (no leak check)"
# Without leak checking: Mesa's GL driver, unloaded at exit, leaves blocks
# LeakSanitizer cannot attribute, and a test breaks its own X connection.
cmake --build build/asan -j "$jobs" --target qarn_x11_tests
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 bash tests/x11/run.sh build/asan/tests/x11/qarn_x11_tests \
  --gtest_brief=1

echo "== the plug-in under a validator's abuse, with AddressSanitizer, LeakSanitizer and UBSan"
cmake --build build/asan -j "$jobs" --target QarnAnalyzer qarn-release-drive
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 bash tests/release/run_x.sh build/asan/tests/release/qarn-release-drive stress \
  build/asan/src/plugin/QarnAnalyzer.so

echo "== worker pool and editor hand-off under ThreadSanitizer"
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQARN_TSAN=ON \
  -DQARN_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target qarn_tests
# Suites that are not built yet simply match nothing.
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/qarn_tests --gtest_brief=1 \
  --gtest_filter='ThreadPool*:VisualsPool*:PlugEditor*:PlugFrame*:MidiThreads*'
echo "== the plug-in end to end under ThreadSanitizer: audio, an open editor, the worker"
cmake --build build/tsan -j "$jobs" --target QarnAnalyzer qarn-release-drive
# Mesa's software GL is not instrumented; its reports are suppressed, nothing else.
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/release/tsan-mesa.supp" \
  bash tests/release/run_x.sh build/tsan/tests/release/qarn-release-drive rt build/tsan/src/plugin/QarnAnalyzer.so

echo "== fuzzing, ${fuzz_seconds}s per target"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARN_FUZZ=ON \
  -DQARN_SANITIZE=ON -DQARN_TESTS=OFF -DQARN_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
while IFS= read -r fuzzer; do
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz-seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" $seeds 2>&1 | tail -n 2
done < <(find build/fuzz -type f -name 'fuzz_*' -perm -u+x | sort)

echo "== unit and integration tests"
ctest --test-dir build/native --output-on-failure -j "$jobs"
