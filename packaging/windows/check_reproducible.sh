#!/usr/bin/env bash
# Builds the setup program and the portable zip twice from the same commit, in two folders, the
# second from a fresh copy of the build's files (new time stamps, another path), and demands the
# same bytes.
# Usage: check_reproducible.sh DIST_FOLDER WORK_FOLDER [ICON]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
dist=$(realpath "$1")
work=$2
icon=(${3:+--icon "$(realpath "$3")"})

rm -rf "$work"
mkdir -p "$work/first" "$work/second build"
cp -r "$dist" "$work/second build/files"
touch "$work/second build/files"/*

python3 "$here/build_package.py" --dist "$dist" --out "$work/first" "${icon[@]}" >/dev/null
(cd "$work/second build" && python3 "$here/build_package.py" --dist files --out . "${icon[@]}" >/dev/null)

status=0
for first in "$work"/first/orvel-*-x64-setup.exe "$work"/first/orvel-*-x64-portable.zip; do
  second="$work/second build/$(basename "$first")"
  if cmp -s "$first" "$second"; then
    echo "same bytes: $(basename "$first") ($(stat -c %s "$first") bytes, sha256 $(sha256sum < "$first" | cut -c1-64))"
  else
    echo "FAIL: $(basename "$first") differs between two builds of one commit" >&2
    cmp "$first" "$second" >&2 || true
    status=1
  fi
done
exit $status
