#!/usr/bin/env bash
# Runs the benchmarks of a build: the native engine's, then the page engine's in Node and in
# headless Chromium, then the window document's background jobs in headless Chromium, then the
# window's start-up. Speed is compared side by side within one run, never against fixed times.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

shopt -s nullglob
for bench in "$build"/bin/*_bench; do
  echo "== $(basename "$bench")"
  "$bench"
done

echo "== page engine"
ORVEL_UI_DIR="$build/ui" node ui/bench/page_bench.js

echo "== page engine: hostile inputs"
ORVEL_UI_DIR="$build/ui" node ui/bench/input_cost_bench.js

echo "== page engine: guess estimate by phrase length"
ORVEL_UI_DIR="$build/ui" node ui/bench/estimate_bench.js

echo "== background jobs"
ORVEL_UI_DIR="$build/ui" node ui/bench/jobs_bench.js

# The window's start-up beside a bare web view's, under a display of its own.
if [ -x "$build/bin/orvel" ] && [ -x "$build/bin/orvel_bare_window" ] && [ -f "$build/ui/index.html" ]; then
  echo "== window start-up"
  xvfb-run -a -n 40 -s "-screen 0 1600x1200x24" python3 host/bench/startup_bench.py \
    --program "$build/bin/orvel" --floor "$build/bin/orvel_bare_window" --ui "$build/ui"
fi

# How fast the window answers while a lock derives its key, beside the idle page's answers.
if [ -x "$build/bin/orvel" ] && [ -f "$build/ui/index.html" ] && command -v WebKitWebDriver >/dev/null; then
  echo "== window answers during a lock"
  xvfb-run -a -n 40 -s "-screen 0 1600x1200x24" python3 host/tests/e2e/orvel_e2e.py \
    --program "$build/bin/orvel" --documents page --artifacts "$build/bench-artifacts" responsive_bench
fi
