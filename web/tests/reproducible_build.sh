#!/usr/bin/env bash
# Builds the page's document set from two copies of the source, in two folders of different names
# and depths, at two times, and demands the same bytes, with neither folder named in any file.
#   reproducible_build.sh <source tree> <document set file>...
set -euo pipefail
source_tree=$(cd "$1" && pwd)
shift
files=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

build_in() {
  local tree=$1 build=$2
  mkdir -p "$tree"
  # A copy of the source as a fresh clone holds it: no build folders, no installed packages.
  tar -C "$source_tree" --exclude=./.git --exclude=./build --exclude='./build-*' \
    --exclude=./node_modules -cf - . | tar -C "$tree" -xf -
  ln -s "$source_tree/node_modules" "$tree/node_modules"
  cmake -S "$tree" -B "$build" -G Ninja -DORVEL_BUILD_HOST=OFF -DORVEL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target ui -j 2 >/dev/null
}

first_tree=$work/a/orvel
first_build=$work/a/orvel/build
second_tree=$work/second/checkout-of-orvel/src
second_build=$work/second/out-of-tree-build
build_in "$first_tree" "$first_build"
# Another time zone and locale; any clock or locale leaking into the output shows as a difference.
TZ=Pacific/Kiritimati LC_ALL=C build_in "$second_tree" "$second_build"

status=0
for name in "${files[@]}"; do
  first=$first_build/ui/$name
  second=$second_build/ui/$name
  if ! cmp -s "$first" "$second"; then
    echo "differs between the two builds: $name"
    cmp -l "$first" "$second" | head -5 || true
    status=1
  fi
done
node "$source_tree/web/tests/build_paths.js" "${files[@]/#/$first_build/ui/}" "${files[@]/#/$second_build/ui/}" \
  -- "$work" "$source_tree" || status=1
[ "$status" -ne 0 ] || echo "identical from both folders: ${files[*]}"
exit "$status"
