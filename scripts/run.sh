#!/usr/bin/env bash
# Installs what is missing, builds Quillmar and starts it on the built-in demo machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target quillmar
exec ./build/src/quillmar "$@"
