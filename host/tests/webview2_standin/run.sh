#!/usr/bin/env bash
# One scenario of the shell's event flow: orvel.exe and the stand-in runtime (as
# WebView2Loader.dll) copied into a test folder of their own, driven by standin_driver.exe under
# Wine on the X display scripts/windows-test.sh provides. Skips without a display.
#   run.sh EMULATOR DRIVER.exe orvel.exe STANDIN.dll SCENARIO [old]
set -uo pipefail
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }
emulator=$1 driver=$2 program=$3 standin=$4 scenario=$5 runtime=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/orvel.exe"
cp "$standin" "$work/WebView2Loader.dll"
"$emulator" "$driver" "$scenario" "Z:${work//\//\\}" $runtime
