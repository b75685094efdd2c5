#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent and non-interactive: packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libfmt-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libpugixml-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  xvfb xauth openbox wmctrl xdotool x11-utils dbus dbus-x11 xdg-user-dirs xdg-utils x11-apps
  chromium chromium-driver
  python3 ca-certificates ccache
  librsvg2-bin pngquant  # scripts/mascot_art.py, jump_list_icons.py: only to redraw the committed images
  openssl  # the browser flows make their stand-in tenant's certificates with it
  clang-19 libclang-rt-19-dev  # the libFuzzer targets (QUILLMAR_FUZZ)
)

missing=()
# The machine may ship its own Node.js build (with npm inside); only bring Debian's when none is there.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
