#!/usr/bin/env bash
# Runs the benchmarks of a build: the native engine's, then the page engine's in Node and in
# headless Chromium, then the window document's background jobs in headless Chromium, then what the
# guess estimate costs the page, then the window's start-up. Speed is compared side by side within one run, never against fixed times.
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
ORVEL_UI_DIR="$build/ui" node ui/bench/estimate_engine_bench.js

echo "== background jobs"
ORVEL_UI_DIR="$build/ui" node ui/bench/jobs_bench.js

echo "== large input in the window document"
ORVEL_UI_DIR="$build/ui" node ui/bench/input_load_bench.js

# The guess estimate's cost, beside the page as it was before it: the document set of
# ORVEL_BENCH_BASELINE_REF (by default the last commit whose engine had only the estimate's
# brute-force stand-in and none of its word lists), built once into $build/bench-baseline.
baseline_ref=${ORVEL_BENCH_BASELINE_REF:-427d32d11917552093dbd9d3264f3356940110c9}
baseline="$build/bench-baseline"
baseline_commit=$(git rev-parse "$baseline_ref^{commit}")
if [ "$(cat "$baseline/commit" 2>/dev/null)" != "$baseline_commit" ] || [ ! -f "$baseline/build/ui/chat.js" ]; then
  echo "== building the page of $baseline_commit for comparison"
  rm -rf "$baseline"
  mkdir -p "$baseline/src"
  git archive "$baseline_commit" | tar -x -C "$baseline/src"
  ln -s "$PWD/node_modules" "$baseline/src/node_modules"
  cmake -S "$baseline/src" -B "$baseline/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEL_BUILD_HOST=OFF -DORVEL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$baseline/build" --target ui >/dev/null
  echo "$baseline_commit" > "$baseline/commit"
fi
echo "== guess estimate"
ORVEL_UI_DIR="$build/ui" ORVEL_BENCH_BASELINE_UI="$baseline/build/ui" node ui/bench/estimate_bench.js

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
  echo "== large input in the window"
  xvfb-run -a -n 40 -s "-screen 0 1600x1200x24" python3 host/tests/e2e/orvel_e2e.py \
    --program "$build/bin/orvel" --documents page --artifacts "$build/bench-artifacts" load_bench
fi
