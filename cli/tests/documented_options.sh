#!/usr/bin/env bash
# A manual page and its program's help texts name the same options, and each documented option is
# run at least once.
#
#   documented_options.sh MANUAL 'HELP COMMAND' transcripts TRANSCRIPT...
#       each option is used by a command of some transcript, which runs it
#   documented_options.sh MANUAL 'HELP COMMAND' run PROGRAM
#       each option is run here: PROGRAM OPTION answers with status 0 and no display; "--" ends
#       the options, so "PROGRAM -- --version" takes --version for a file and wants a display
set -uo pipefail
manual=$1 helpCommand=$2 mode=$3
shift 3

# The options of the OPTIONS section: every \-x and \-\-name on the tag line after a .TP.
documented=$(awk '
  /^\.SH / { inOptions = ($2 == "OPTIONS") }
  inOptions && tag { print; tag = 0 }
  inOptions && /^\.TP/ { tag = 1 }' "$manual" |
  sed 's/\\-/-/g' | grep -oE '(^|[ "])--?[a-z][a-z-]*|(^|[ "])--( |$)' | tr -d ' "' | sort -u)
helped=$(bash -c "$helpCommand" | grep -oE '(^|[ [|])--?[a-z][a-z-]*' | tr -d ' [|' | sort -u)

failures=0
# "--" is the end of the options, which help texts rarely list; every other option must agree.
if ! diff <(grep -vx -- '--' <<<"$documented") <(echo "$helped") >/dev/null; then
  echo "the manual's options and the help texts' differ (< manual, > help):"
  diff <(grep -vx -- '--' <<<"$documented") <(echo "$helped")
  failures=1
fi
[ -n "$documented" ] || { echo "no options found in $manual"; failures=1; }

case "$mode" in
  transcripts)
    for option in $documented; do
      [ "$option" = "--" ] && continue
      grep -qE -- "^\\$ .*orvel-vault( [^|;&]*)? $option([ =]|$)" "$@" ||
        { echo "no transcript runs $option"; failures=1; }
    done
    ;;
  run)
    program=$1
    for option in $documented; do
      if [ "$option" = "--" ]; then
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" -- --version 2>&1); status=$?
        [ "$status" -eq 1 ] && [[ "$out" == *"cannot open a display"* ]] ||
          { echo "$program -- --version: status $status: $out"; failures=1; }
      else
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" 2>&1); status=$?
        [ "$status" -eq 0 ] && [ -n "$out" ] || { echo "$program $option: status $status: $out"; failures=1; }
      fi
    done
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
exit $failures
