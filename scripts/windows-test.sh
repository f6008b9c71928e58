#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in parallel, on one Wine server kept up meanwhile and
# one X display (Xvfb) for the windows and the clipboard.
#   scripts/windows-test.sh BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")

start=$(date +%s)
status=0
xvfb-run -a -n 70 -s "-screen 0 1280x1024x24" bash -c '
  # Make the prefix if needed, keep its server up across the tests many Wine starts, and start
  # its system processes now, so that none of them holds a test output pipe open.
  "$1/cmake/windows/wine-run.sh" cmd /c exit >/dev/null 2>&1 </dev/null || true
  "$2" -p >/dev/null 2>&1 </dev/null || true
  "$1/cmake/windows/wine-run.sh" cmd /c exit >/dev/null 2>&1 </dev/null || true
  trap "\"$2\" -k 2>/dev/null || true" EXIT
  ctest --test-dir "$3" --output-on-failure -j "$4"
' windows-tests "$root" "$wineserver" "$build" "${JOBS:-$(nproc)}" || status=$?
echo "Windows build tested under Wine in $(($(date +%s) - start)) s"
exit $status
