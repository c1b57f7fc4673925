#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12), then configures and
# builds. Idempotent: quiet and quick when everything is already present.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMORA_BUILD_DIR:-$ROOT/build}"

APT_PACKAGES=(
  g++ cmake ninja-build pkg-config git python3 sqlite3 lsof curl xdg-utils clang-format ffmpeg
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libzstd-dev libbrotli-dev uuid-dev libasio-dev libmicrohttpd-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libvips-dev libvips-tools
  xvfb xauth chromium fonts-noto-cjk 7zip libzip-dev
)

missing=()
for package in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Vite 8 needs Node.js 20 or newer (Debian 12's own nodejs is 18).
if ! command -v node >/dev/null || ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  echo "setup: Node.js >= 20 with npm is required (see README)" >&2
  exit 1
fi
# Browser tests drive Debian's Chromium through playwright-core.
if [[ ! -d "$ROOT/tests/e2e/node_modules" || "$ROOT/tests/e2e/package-lock.json" -nt "$ROOT/tests/e2e/node_modules" ]]; then
  (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund --silent && touch node_modules)
fi

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -- --quiet
