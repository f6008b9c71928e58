#!/usr/bin/env bash
# orvel.exe under Wine: the options that print and exit, through the handles it inherits; a
# start without a WebView2 runtime (Wine has none), which must say why on standard error and end
# with a failure status, leaving no window behind; and a copy without WebView2Loader.dll beside
# it, which still prints its options and says in its own words why no window opens.
#   windows_program_test.sh EMULATOR orvel.exe [NATIVE_ORVEL]
set -uo pipefail
emulator=$1 program=$2 native=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}
run() {
  # A hang guard only: the program ends by itself in any case that passes.
  timeout 120 "$emulator" "$program" "$@" >"$work/out" 2>"$work/err"
}
alone=$work/alone/orvel.exe
mkdir -p "$work/alone"
cp "$program" "$alone"
run_alone() {
  timeout 120 "$emulator" "$alone" "$@" >"$work/out" 2>"$work/err"
}

run --version
status=$?
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "orvel 0.28.1" ] ||
  fail "--version: status $status, output: $(cat "$work/out" "$work/err")"
run --help
status=$?
[ "$status" -eq 0 ] && grep -q '^Usage: orvel \[OPTION\] \[FILE\]' "$work/out" ||
  fail "--help: status $status, output: $(cat "$work/out" "$work/err")"
run --no-such-option
status=$?
[ "$status" -eq 2 ] && grep -q "^orvel: unknown option --no-such-option" "$work/err" ||
  fail "an unknown option: status $status, error: $(cat "$work/err")"
run --integrity
status=$?
[ "$status" -eq 0 ] && [ "$(grep -c '^[0-9a-f]\{64\}  ' "$work/out")" -eq 5 ] ||
  fail "--integrity: status $status, output: $(cat "$work/out" "$work/err")"
# Both builds embed the same page, so both print the same listing.
if [ -n "$native" ] && [ -x "$native" ]; then
  "$native" --integrity >"$work/native" 2>/dev/null
  cmp -s "$work/out" "$work/native" || fail "--integrity differs from the native program's"
fi

# Without the loader DLL the options that print work all the same.
run_alone --version
status=$?
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "orvel 0.28.1" ] ||
  fail "--version without WebView2Loader.dll: status $status, output: $(cat "$work/out" "$work/err")"
run_alone --help
status=$?
[ "$status" -eq 0 ] && grep -q '^Usage: orvel' "$work/out" ||
  fail "--help without WebView2Loader.dll: status $status, output: $(cat "$work/out" "$work/err")"
run_alone --integrity
status=$?
[ "$status" -eq 0 ] && [ "$(grep -c '^[0-9a-f]\{64\}  ' "$work/out")" -eq 5 ] ||
  fail "--integrity without WebView2Loader.dll: status $status, output: $(cat "$work/out" "$work/err")"
# A start says which file is missing, in the program's words, with no dialog of the system's.
run_alone
status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
  fail "a start without WebView2Loader.dll ended with status $status"
fi
grep -q "^error while running Orvel: WebView2Loader.dll could not be loaded from the program's folder: .\+" "$work/err" ||
  fail "a start without WebView2Loader.dll said: $(cat "$work/err")"
missing_loader=$(cat "$work/err")

if [ -z "${DISPLAY:-}" ]; then
  echo "no X display for Wine's windows: the start without WebView2 is skipped"
else
  run
  status=$?
  if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
    fail "a start without WebView2 ended with status $status"
  fi
  grep -q '^error while running Orvel: .\+' "$work/err" ||
    fail "a start without WebView2 said: $(cat "$work/err")"
  grep -q 'WebView2' "$work/err" || fail "the failure does not name WebView2: $(cat "$work/err")"
fi
((failures == 0)) && echo "orvel.exe: options answered; without WebView2: $(cat "$work/err"); without its DLL: $missing_loader"
((failures == 0))
