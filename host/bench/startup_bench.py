#!/usr/bin/env python3
"""Start-up of the window, side by side with its floor, in one run under an X display.

For the program and for a bare WebKitGTK window that loads an empty page from the same scheme
(the floor), each launch is timed from the moment it is started to its marks: window mapped,
first paint, and "Ready" (the floor's load event). Beside them, the page's own time from
navigation to "Ready" in headless Chromium. The window's own part is what the program takes
beyond the floor and the page's own start-up. Each round runs all three in a rotating order and
yields one own part, so that drift in the machine's load touches all three alike; medians are
reported.

Usage: startup_bench.py --program bin/orvel --floor bin/orvel_bare_window --ui build/ui [--rounds N]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MARKS = ("mapped", "first-paint", "ready")
TIMEOUT = 120


def launch(program, env, needed):
    """Starts `program`, returns {mark: ms after the start} once every mark in `needed` is in."""
    started = time.time() * 1000.0
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    marks = {}
    timer = threading.Timer(TIMEOUT, proc.kill)
    timer.start()
    try:
        for line in proc.stderr:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "orvel-startup":
                marks.setdefault(parts[1], float(parts[2]) - started)
                if needed <= marks.keys():
                    break
    finally:
        timer.cancel()
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if not needed <= marks.keys():
        raise SystemExit(f"{program} ended before its marks {sorted(needed)}: {marks}")
    return marks


def median_of(runs, mark):
    return statistics.median(run[mark] for run in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--ui", required=True)
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("ORVEL_BENCH_STARTUP_ROUNDS", 7)))
    opts = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no X display; run under xvfb-run -a")

    home = tempfile.mkdtemp(prefix="orvel-startup-")
    try:
        # A profile of their own, warmed by one untimed launch each, as an installed window's is.
        env = dict(os.environ, HOME=home, ORVEL_TRACE_STARTUP="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        floor_marks, window_marks = {"mapped", "first-paint", "load"}, {"mapped", "first-paint", "ready"}
        launch(opts.floor, env, floor_marks)
        launch(opts.program, env, window_marks)
        here = os.path.dirname(os.path.abspath(__file__))
        page = subprocess.Popen(
            ["node", os.path.join(here, "chromium_ready.js")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=dict(os.environ, ORVEL_UI_DIR=os.path.abspath(opts.ui)), text=True,
        )

        def chromium_ready():
            page.stdin.write("load\n")
            page.stdin.flush()
            answer = page.stdout.readline()
            if not answer:
                raise SystemExit("the Chromium page load failed")
            return float(answer)

        chromium_ready()
        floor, window, chromium = [], [], []
        for i in range(opts.rounds):
            steps = [
                lambda: floor.append(launch(opts.floor, env, floor_marks)),
                lambda: window.append(launch(opts.program, env, window_marks)),
                lambda: chromium.append(chromium_ready()),
            ]
            for k in range(len(steps)):
                steps[(i + k) % len(steps)]()
        page.stdin.close()
        page.wait(30)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    for marks in floor:
        marks["ready"] = marks["load"]

    if os.environ.get("ORVEL_BENCH_VERBOSE"):
        for name, runs in (("window", window), ("floor", floor), ("chromium", chromium)):
            print(name, json.dumps(runs), file=sys.stderr)
    print(f"start-up, median of {opts.rounds} launches (ms from launch)")
    print(f"  {'':28}{'mapped':>10}{'first paint':>14}{'Ready':>10}")
    for name, runs in (("window (orvel)", window), ("floor (bare web view)", floor)):
        cells = "".join(f"{median_of(runs, m):>{w}.0f}" for m, w in zip(MARKS, (10, 14, 10)))
        print(f"  {name:28}{cells}")
    own = statistics.median(w["ready"] - f["ready"] - c for w, f, c in zip(window, floor, chromium))
    print(f"  page alone in Chromium, navigation to Ready: {statistics.median(chromium):.0f}")
    print(f"  the window's own part (window - floor - page, per round): {own:.0f}  (aim: at most 300)")


if __name__ == "__main__":
    sys.exit(main())
