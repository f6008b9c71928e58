#!/usr/bin/env bash
# The Windows clipboard backend under Wine: text beyond ASCII set through it reads back from the
# X side byte for byte. Needs the X display that Wine shows on (DISPLAY); skips without one.
#   win32_clipboard_test.sh EMULATOR PROBE.exe
set -uo pipefail
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }
emulator=$1 probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Vault \xc3\xa5pnet \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x92\nline two\n' >"$work/text"
"$emulator" "$probe" "Z:$work/text" || exit 1
# Wine hands the clipboard to X from its desktop process; give it a moment to take the selection.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  xclip -o -selection clipboard -target UTF8_STRING >"$work/got" 2>/dev/null && cmp -s "$work/text" "$work/got" && exit 0
  sleep 0.5
done
echo "the X clipboard holds other bytes:"
od -c "$work/got" | head -n 5
exit 1
