#!/usr/bin/env bash
# Installs what is missing, builds the station program and the engine (not
# the tests: scripts/test.sh builds those) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target tavrel tavrel-engine

exec "$BUILD_DIR/app/tavrel" "$@"
