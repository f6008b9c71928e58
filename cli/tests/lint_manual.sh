#!/usr/bin/env bash
# Renders a manual page with every groff warning on; any diagnostic fails, as does an empty page.
set -uo pipefail
page=$1
diagnostics=$(LC_ALL=C.UTF-8 groff -ww -b -z -man -Tutf8 "$page" 2>&1) || { echo "$diagnostics"; exit 1; }
if [ -n "$diagnostics" ]; then
  echo "$diagnostics"
  exit 1
fi
lines=$(LC_ALL=C.UTF-8 groff -man -Tutf8 "$page" 2>/dev/null | grep -c .)
[ "$lines" -gt 20 ] || { echo "the page renders to $lines lines"; exit 1; }
