#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh            # default build in build/
#   BUILD_DIR=... SANITIZE=thread scripts/test.sh -L bus   # extra args go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
SANITIZE=${SANITIZE:-}
JOBS=$(nproc)

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_SANITIZE="$SANITIZE" >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"

# What the tests expect of the machine's services (each test starts its own
# audio server and display), in a /dev/shm of their own.
source scripts/services.sh

cd "$BUILD_DIR"
services_run ctest --output-on-failure -j"$JOBS" "$@"
