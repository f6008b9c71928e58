#!/usr/bin/env bash
# Builds libsodium for 64-bit Windows from Debian's own source package, the same version as the
# native build's, into PREFIX (static library, headers, pkg-config file, licence). Kept there: a
# second run with the same version does nothing and asks no registry.
#   scripts/windows-sodium.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "$1")
version=$(dpkg-query -W -f='${source:Version}' libsodium-dev)
stamp="$prefix/.built-from-$version"
[ -f "$stamp" ] && exit 0

work="$prefix-src"
rm -rf "$prefix" "$work"
mkdir -p "$work"
echo "building libsodium $version for Windows (once; kept in $prefix)"
(cd "$work" && apt-get source -qq --only-source "libsodium=$version" >/dev/null 2>&1) || {
  echo "apt-get source libsodium=$version failed: scripts/install-deps.sh adds the deb-src entry it needs" >&2
  exit 1
}
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n1)
cd "$src"
# Debian's source carries no generated configure script; its own build runs autoreconf too.
autoreconf -fi >"$work/autoreconf.log" 2>&1 || { tail -n 30 "$work/autoreconf.log" >&2; exit 1; }
# No -fstack-protector: mingw would then need libssp beside every executable.
./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
  --disable-ssp --disable-dependency-tracking >"$work/configure.log" 2>&1 || {
  tail -n 30 "$work/configure.log" >&2
  exit 1
}
make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log" >&2; exit 1; }
make install >>"$work/make.log" 2>&1
install -m 644 LICENSE "$prefix/LICENSE"
rm -rf "$work"
touch "$stamp"
