#!/usr/bin/env bash
# Builds the native tree (plug-in, tools, tests, benchmarks) in build/native
# and the Windows tree (plug-in and tools) in build/mingw.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${QARN_JOBS:-2}
[ -x scripts/prepare-sources.sh ] && bash scripts/prepare-sources.sh

cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQARN_TESTS=OFF -DQARN_WIN32_TESTS=ON -DQARN_WERROR=ON >/dev/null
cmake --build build/mingw -j "$jobs"

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARN_WERROR=ON \
  -DQARN_MINGW_DIR="$root/build/mingw" >/dev/null
cmake --build build/native -j "$jobs"
