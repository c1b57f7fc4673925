#!/usr/bin/env bash
# The long fuzz run, outside CI: 30 seeds in a row against one served app,
# each round within its own deadline. Usage: bench/fuzz_long.sh [FIRST_SEED]
# (default: a random one); the seed of a failing round is printed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TESTS="${VELMORA_BUILD_DIR:-$ROOT/build}/tests/velmora_tests"
export VELMORA_FUZZ_SEED="${1:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
export VELMORA_FUZZ_ROUNDS="${VELMORA_FUZZ_ROUNDS:-30}"
exec "$TESTS" --gtest_filter=IpcFuzz.every_command_survives_hostile_arguments
