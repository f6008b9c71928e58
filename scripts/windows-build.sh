#!/usr/bin/env bash
# Cross-builds Orvel for 64-bit Windows into BUILD (dist/ there holds what a user gets), with
# libsodium from Debian's source package and the WebView2 SDK from NuGet, both kept in BUILD.
#   scripts/windows-build.sh BUILD NATIVE_BUILD [TARGET]...
# NATIVE_BUILD is the native build folder: its page build is embedded, and its orvel-vault is
# the other side of the tests that carry vaults between the two builds. TARGETs, when given, are
# built instead of everything (dist: the shipped programs alone).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "$1")
native=$(realpath -m "$2")
jobs=${JOBS:-$(nproc)}

scripts/windows-sodium.sh "$build/sodium"
webview2=$(scripts/windows-webview2.sh "$build/nuget")
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DORVEL_WEBVIEW2_SDK="$webview2" -DORVEL_NATIVE_BUILD="$native" \
  >/dev/null
targets=("${@:3}")
cmake --build "$build" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
