#!/usr/bin/env bash
# A vault locked by the Windows build's tool opens with the native one and the other way round,
# and each writes the opened message byte for byte: LF, CR LF and a lone CR stay as they were.
#   windows_and_native.sh WINDOWS_TOOL NATIVE_TOOL
set -uo pipefail
windows=$(realpath "$1")
native=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

printf 'tide-lamp-frost-oak-7\n' >phrase.txt
printf 'line one\nline two\r\nlone\rcarriage \xc3\xa9\n\n' >message.txt
# A file name beyond ASCII reaches the Windows tool through its UTF-16 command line.
cp message.txt 'brev-ÅÆØ.txt'

for way in "windows native" "native windows"; do
  read -r locker opener <<<"$way"
  lock=${!locker} open=${!opener}
  for format in file sheet text; do
    if ! "$lock" lock --preset quick --format "$format" --passphrase-file phrase.txt \
      'brev-ÅÆØ.txt' >"vault-$locker-$format" 2>err.txt; then
      fail "$locker could not lock ($format): $(cat err.txt)"
      continue
    fi
    if ! "$open" open --passphrase-file phrase.txt "vault-$locker-$format" >opened 2>err.txt; then
      fail "$opener could not open $locker's $format: $(cat err.txt)"
    elif ! cmp -s message.txt opened; then
      fail "$opener opened $locker's $format to other bytes: $(od -c opened | head -n 4)"
    fi
  done
done

# Output through a pipe is binary too.
"$windows" open --passphrase-file phrase.txt vault-native-file | cmp -s message.txt - ||
  fail "the Windows tool changed the message on its way through a pipe"
((failures == 0)) && echo "vaults cross between the Windows and the native tool, bytes unchanged"
((failures == 0))
