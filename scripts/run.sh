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
# Until the front end exists: the engine on its own, serving front ends on
# ws://127.0.0.1:10101 until Ctrl-C.
exec "$BUILD_DIR/ale-engine/backend/tavrel-engine" "$@"
