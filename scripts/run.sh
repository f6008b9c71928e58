#!/usr/bin/env bash
# Starts the application; without a display, says how to run it under Xvfb.
set -euo pipefail
bin=${1:-build/bin/orvel}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: run it under Xvfb with: xvfb-run -a $bin"
  exit 0
fi
exec "$bin"
