#!/usr/bin/env bash
# Runs a Windows executable under Wine in the build's own scratch prefix, made on first use, so
# nothing of the user's ~/.wine is read or changed. WINEPREFIX may name another prefix.
#   wine-run.sh PROGRAM.exe [ARG]...
set -euo pipefail
exe=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$exe")" && pwd)
  # The prefix lives at the top of the build folder, beside CMakeCache.txt.
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" != / ] || dir=$(cd "$(dirname "$exe")" && pwd)
  export WINEPREFIX="$dir/wineprefix"
fi
# No crash debugger: a test that crashes on purpose (a death test) must simply end.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One set-up at a time: parallel tests may all find the prefix missing.
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
    # wineboot returns before the server has written the registry.
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w || true
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$exe" "$@"
