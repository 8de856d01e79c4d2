#!/usr/bin/env bash
# Installs what is missing, builds TAVREL and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

APP="$BUILD_DIR/app/tavrel"
if [ -x "$APP" ]; then
  exec "$APP" "$@"
fi
echo "Built. The program has no entry point yet: nothing to start."
