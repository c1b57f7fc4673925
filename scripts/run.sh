#!/usr/bin/env bash
# Sets up what is missing, builds and starts the application.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
exec "${VELMORA_BUILD_DIR:-$ROOT/build}/src/velmora-ai" "$@"
