#!/usr/bin/env bash
# Runs the desktop window benchmark under a virtual display.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH="${VELMORA_BUILD_DIR:-$ROOT/build}/bench/velmora_bench"
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$BENCH" --benchmark_filter=desktop_window "$@"
