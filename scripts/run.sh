#!/usr/bin/env bash
# Sets up what is missing, builds and starts the application. Unless
# CLOUD_API_BASE_URL is set, the application runs against the fake cloud
# service of tests/fakes/cloud (demo account, catalog and inspirations) on a
# free loopback port, which stops when the application exits and also stands
# in for the website (WEBSITE_BASE_URL). VELMORA_SKIP_SETUP=1 starts an
# already built tree as it is (the browser test of the demo does).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${VELMORA_SKIP_SETUP:-}" != 1 ]]; then
  "$ROOT/scripts/setup.sh"
fi
APP="${VELMORA_BUILD_DIR:-$ROOT/build}/src/velmora-ai"

if [[ -n "${CLOUD_API_BASE_URL:-}" ]]; then
  exec "$APP" "$@"
fi

DEMO_DIR="$(mktemp -d "${TMPDIR:-/tmp}/velmora-demo-cloud.XXXXXX")"
cleanup() {
  # The fake ends when its standard input closes.
  exec 3>&- 2>/dev/null || true
  rm -rf "$DEMO_DIR"
}
trap cleanup EXIT

mkfifo "$DEMO_DIR/stdin"
python3 "$ROOT/tests/fakes/cloud/server.py" <"$DEMO_DIR/stdin" >"$DEMO_DIR/port" 2>"$DEMO_DIR/server.log" &
exec 3>"$DEMO_DIR/stdin"

port=""
for _ in $(seq 100); do
  port="$(head -n 1 "$DEMO_DIR/port" 2>/dev/null || true)"
  [[ "$port" =~ ^[0-9]+$ ]] && break
  port=""
  sleep 0.1
done
if [[ -z "$port" ]]; then
  echo "run: the demo cloud did not start:" >&2
  cat "$DEMO_DIR/server.log" >&2
  exit 1
fi

export CLOUD_API_BASE_URL="http://127.0.0.1:$port/api"
# The fake also serves the website pages the app links to (account, support).
export WEBSITE_BASE_URL="${WEBSITE_BASE_URL:-http://127.0.0.1:$port}"
echo "run: using the demo cloud at $CLOUD_API_BASE_URL (demo account; set CLOUD_API_BASE_URL to use another service)"
# The application and what it starts must not hold the fake's input open.
# It runs in the background so that a signal to this script reaches it.
"$APP" "$@" 3>&- &
app=$!
trap 'kill -TERM "$app" 2>/dev/null || true' INT TERM
while kill -0 "$app" 2>/dev/null; do wait "$app" || true; done
wait "$app"
