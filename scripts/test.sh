#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test once: the
# front-end's unit tests, then every C++, real-window and browser test against one
# build under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

# Let ccache serve any later run.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

if [ -f frontend/package.json ]; then
  (cd frontend && npm ci --no-audit --no-fund && npm test)
fi

# One build, compiled once: the program, its windows, the embedded front-end and every
# test, all under AddressSanitizer + UBSan. Compiling the sources a second time without
# the sanitizers would double the longest step of a cold run. Line tables are all that the
# sanitizers' reports need; full debug information would cost a fifth of the compile.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMAR_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DQUILLMAR_GUI=ON -DQUILLMAR_FRONTEND=ON -DQUILLMAR_UNIT_TESTS=ON "${launcher[@]}"
cmake --build build-asan -j "$jobs"
# One run, so the long real-window and browser tests go beside the quick ones; those
# tests turn the leak check off for themselves (tests/*/CMakeLists.txt).
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE bench
