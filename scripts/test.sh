#!/usr/bin/env bash
# Runs every test: the unit tests under ASan and UBSan, the threaded ones
# under TSan, bounded fuzzing, then the unit and integration tests of the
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

echo "== worker pool and editor hand-off under ThreadSanitizer"
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQARN_TSAN=ON \
  -DQARN_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target qarn_tests
# Suites that are not built yet simply match nothing.
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/qarn_tests --gtest_brief=1 \
  --gtest_filter='ThreadPool*:VisualsPool*:PlugEditor*:PlugFrame*'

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
