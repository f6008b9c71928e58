#!/usr/bin/env bash
# Installs what the build and the tests need and is not on the machine yet.
# Idempotent: a second run installs nothing and asks no registry.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain and native test tools
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # engine
  libsodium-dev nlohmann-json3-dev
  # the command-line tool's manual page check, and peak-memory figures for its reads
  groff-base time
  # page build and page tests
  emscripten chromium node-acorn
  # signing and checking the web version's integrity record
  minisign
  # native host and its end-to-end tests
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver librsvg2-bin
  xvfb xauth xclip libgl1-mesa-dri appstream desktop-file-utils xdotool dbus-daemon
  # the Debian package and the checks of what it installs
  dpkg-dev lintian libxml2-utils shared-mime-info libglib2.0-bin
  # the Windows setup program and its check under Wine
  nsis wine wine64 python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian (a machine image's own build); any will do.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# Front-end packages, pinned by package-lock.json.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
