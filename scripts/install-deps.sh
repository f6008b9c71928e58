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
  # serving the web version (make web-serve) and its end-to-end test, with a throwaway certificate
  nginx-light openssl
  # native host and its end-to-end tests
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver librsvg2-bin
  xvfb xauth xclip libgl1-mesa-dri appstream desktop-file-utils xdotool dbus-daemon
  # a stand-in clipboard manager for the close tests
  python3-xlib
  # the Debian package and the checks of what it installs
  dpkg-dev lintian libxml2-utils shared-mime-info libglib2.0-bin
  # the Windows build: the cross compiler, Wine to run its tests, and the executable reader
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 python3-pefile
  # libsodium for it, built from Debian's source package
  autoconf automake libtool
  # the Windows setup program and its check under Wine
  nsis python3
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
  nginx_was_installed=false
  [ -x /usr/sbin/nginx ] && nginx_was_installed=true
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  # Only nginx's program is wanted (each instance runs with its own configuration): the system
  # service Debian starts on a first install would answer on port 80 of every address. A service
  # that was there before is the machine owner's and stays as it is.
  if ! $nginx_was_installed && command -v systemctl >/dev/null &&
    systemctl is-enabled --quiet nginx 2>/dev/null; then
    echo "stopping and disabling the nginx service that came with nginx-light"
    $SUDO systemctl disable --now --quiet nginx || true
  fi
fi

# libsodium for the Windows build is compiled from Debian's own source package, which needs a
# deb-src entry for the release the machine runs.
if ! apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx Sources; then
  echo "adding Debian's source packages to apt's lists"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" | $SUDO tee /etc/apt/sources.list.d/orvel-deb-src.sources >/dev/null
  $SUDO apt-get update -qq
fi

# Front-end packages, pinned by package-lock.json.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
