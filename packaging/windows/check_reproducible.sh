#!/usr/bin/env bash
# Builds the Windows programs and both downloads twice from scratch, from two copies of this tree
# at two paths, one after the other (so at different times), and demands the same bytes: each
# program, the setup program and the zip. The copies hold the tree as it is (changes not yet
# committed included) and share the commit's time; the compiler cache is off, so that each
# program is really compiled twice. libsodium and the WebView2 SDK, which come from elsewhere,
# are taken from WIN_BUILD rather than made again, and the npm packages (the guess estimate's
# word lists) from this tree's node_modules; the embedded page is NATIVE_BUILD's.
# Usage: check_reproducible.sh WIN_BUILD NATIVE_BUILD WORK_FOLDER
set -euo pipefail
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
win_build=$(realpath "$1")
native=$(realpath "$2")
work=$3

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
trees=("$work/first" "$work/second/at/another/path")
start=$SECONDS
for tree in "${trees[@]}"; do
  [ "$tree" = "${trees[0]}" ] || sleep 2
  mkdir -p "$tree/build-windows"
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$tree" -xf -
  cp -a "$win_build/sodium" "$win_build/nuget" "$tree/build-windows/"
  ln -s "$root/node_modules" "$tree/node_modules"
  t=$SECONDS
  (cd "$tree" && scripts/windows-build.sh build-windows "$native" dist >"$work/build.log" 2>&1) || {
    tail -n 40 "$work/build.log" >&2
    echo "FAIL: the Windows build in $tree failed" >&2
    exit 1
  }
  python3 "$tree/packaging/windows/build_package.py" --dist "$tree/build-windows/dist" \
    --out "$tree/build-windows" --icon "$tree/build-windows/host/orvel.ico" >/dev/null
  echo "built in $tree in $((SECONDS - t)) s"
done

status=0
first=${trees[0]}/build-windows
second=${trees[1]}/build-windows
names=(dist/orvel.exe dist/orvel-vault.exe dist/WebView2Loader.dll)
names+=("$(cd "$first" && ls orvel-*-x64-setup.exe)" "$(cd "$first" && ls orvel-*-x64-portable.zip)")
for name in "${names[@]}"; do
  if cmp -s "$first/$name" "$second/$name"; then
    echo "same bytes: $(basename "$name") ($(stat -c %s "$first/$name") bytes, sha256 $(sha256sum <"$first/$name" | cut -c1-64))"
  else
    echo "FAIL: $(basename "$name") differs between two builds of one tree" >&2
    cmp "$first/$name" "$second/$name" >&2 || true
    status=1
  fi
done
echo "two builds from scratch compared in $((SECONDS - start)) s"
# The two trees and their builds are kept only to look into a difference.
[ $status != 0 ] || rm -rf "$work"
exit $status
