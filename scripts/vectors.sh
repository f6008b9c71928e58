#!/usr/bin/env bash
# The vector set in testdata/vectors/ comes from fixed inputs. By default this writes it again into
# a scratch folder and fails if any file would change; with --write it replaces the set.
#   scripts/vectors.sh PATH/TO/orvel-make-vectors [--write]
set -euo pipefail

maker=$1
mode=${2:---check}
root=$(cd "$(dirname "$0")/.." && pwd)
vectors=$root/testdata/vectors
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$maker" "$scratch" "$root/testdata"

if [ "$mode" = --write ]; then
  find "$vectors" -maxdepth 1 -name '*.txt' -delete
  cp "$scratch"/*.txt "$vectors"/
  echo "rewrote $vectors"
  exit 0
fi

# Names only: the files hold the messages of the test vaults, which are no business of a log.
changed=0
for file in "$scratch"/*.txt; do
  name=$(basename "$file")
  if [ ! -f "$vectors/$name" ]; then
    echo "new vector, not in the set: $name"; changed=1
  elif ! cmp -s "$file" "$vectors/$name"; then
    echo "the engine now writes other bytes: $name"; changed=1
  fi
done
for file in "$vectors"/*.txt; do
  [ -f "$scratch/$(basename "$file")" ] || { echo "no longer written: $(basename "$file")"; changed=1; }
done
if [ "$changed" -ne 0 ]; then
  echo "the vector set would change; if that is intended, run: make vectors" >&2
  exit 1
fi
echo "vector set unchanged"
