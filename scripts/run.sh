#!/usr/bin/env bash
# Installs what is missing, builds Quillmar and starts it on the built-in demo machine.
# Without a display it says so and runs the program under a virtual one instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target quillmar

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting Quillmar under a virtual X display (Xvfb) with openbox" >&2
  exec xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- \
    sh -c 'openbox >/dev/null 2>&1 & exec "$0" "$@"' ./build/src/quillmar "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # A later launch finds the running copy over the session bus.
  exec dbus-run-session -- ./build/src/quillmar "$@"
fi
exec ./build/src/quillmar "$@"
