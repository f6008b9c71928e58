#!/usr/bin/env bash
# Runs one orvel-vault transcript: a scripted session of commands and what each must print.
#
#   $ COMMAND      run COMMAND with bash in a fresh scratch folder, orvel-vault on the PATH
#   ? N            its exit status (0 when not given)
#   1> LINE        its standard output, line by line (unchecked when no 1> line is given)
#   2> LINE        its standard error, line by line (must be empty when no 2> line is given)
#   2>~ TEXT       its standard error contains TEXT
#   secret TEXT    TEXT must never appear in any output, nor in any file except phrase*
#   # ...          a comment
#
# A failure names the transcript line; output holding a secret is never shown.
set -uo pipefail
tool=$(realpath "$1")
transcript=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bindir="$work/.bin"
mkdir -p "$bindir"
ln -s "$tool" "$bindir/orvel-vault"
cd "$work"

secrets=()
failures=0
cmd="" cmdLine=0 wantStatus=0 wantOut=() wantErr=() errContains=() haveOut=0 haveErr=0

fail() {
  echo "$(basename "$transcript"):$cmdLine: $*" >&2
  failures=$((failures + 1))
}

holdsSecret() {
  local f=$1 s
  for s in "${secrets[@]}"; do grep -qF -- "$s" "$f" && return 0; done
  return 1
}

check() {
  [ -n "$cmd" ] || return 0
  PATH="$bindir:$PATH" bash -c "$cmd" >"$work/.out" 2>"$work/.err" </dev/null
  local status=$?
  if holdsSecret "$work/.out" || holdsSecret "$work/.err"; then
    fail "a phrase appears in the output of: $cmd"
  else
    [ "$status" -eq "$wantStatus" ] || fail "exit status $status, expected $wantStatus: $cmd"
    if ((haveOut)); then
      local want
      want=$(printf '%s\n' "${wantOut[@]}")
      [ "$(cat "$work/.out")" == "$want" ] ||
        fail "standard output differs: $cmd"$'\n'"--- got:"$'\n'"$(cat "$work/.out")"$'\n'"--- expected:"$'\n'"$want"
    fi
    if ((haveErr)); then
      local want
      want=$(printf '%s\n' "${wantErr[@]}")
      [ "$(cat "$work/.err")" == "$want" ] ||
        fail "standard error differs: $cmd"$'\n'"--- got:"$'\n'"$(cat "$work/.err")"$'\n'"--- expected:"$'\n'"$want"
    elif ((${#errContains[@]} == 0)) && [ -s "$work/.err" ]; then
      fail "unexpected standard error: $cmd"$'\n'"$(cat "$work/.err")"
    fi
    local part
    for part in "${errContains[@]}"; do
      grep -qF -- "$part" "$work/.err" || fail "standard error lacks \"$part\": $cmd"
    done
  fi
  cmd="" wantStatus=0 wantOut=() wantErr=() errContains=() haveOut=0 haveErr=0
}

lineNo=0
while IFS= read -r line || [ -n "$line" ]; do
  lineNo=$((lineNo + 1))
  case "$line" in
    '$ '*) check; cmd=${line#'$ '}; cmdLine=$lineNo ;;
    '? '*) wantStatus=${line#'? '} ;;
    '1> '* | '1>') wantOut+=("${line#'1>'}"); wantOut[-1]=${wantOut[-1]# }; haveOut=1 ;;
    '2>~ '*) errContains+=("${line#'2>~ '}") ;;
    '2> '* | '2>') wantErr+=("${line#'2>'}"); wantErr[-1]=${wantErr[-1]# }; haveErr=1 ;;
    'secret '*) secrets+=("${line#'secret '}") ;;
    '#'* | '') ;;
    *) cmdLine=$lineNo; fail "cannot read this line: $line" ;;
  esac
done <"$transcript"
check

# Whatever the session left behind, apart from the phrase files themselves.
cmdLine=$lineNo
while IFS= read -r -d '' f; do
  holdsSecret "$f" && fail "a phrase was written to $(basename "$f")"
done < <(find "$work" -type f ! -name 'phrase*' ! -path "$bindir/*" -print0)

((failures == 0))
