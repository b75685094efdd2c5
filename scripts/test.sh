#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test once:
# the front-end's unit tests, the C++ unit tests under AddressSanitizer + UBSan,
# then the tests only the full build can run (real-window and browser tests,
# the framework against the embedded front-end) through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

# Both builds compile much the same sources: let ccache serve the second and any later run.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

if [ -f frontend/package.json ]; then
  (cd frontend && npm ci --no-audit --no-fund && npm test)
fi

# Unit tests with sanitizers (no window toolkit, no front-end build).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUILLMAR_SANITIZE=ON -DQUILLMAR_GUI=OFF -DQUILLMAR_FRONTEND=OFF "${launcher[@]}"
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'window|browser|bench'

# The full build: the program, its windows and the embedded front-end. The unit
# tests above already ran, so it builds and runs only what needs this build
# (framework tests against the real front-end, the program's hooks, the test
# host, real windows, browser flows).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_UNIT_TESTS=OFF "${launcher[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE bench
