#!/usr/bin/env bash
# Two engines linking over audio: starts a JACK server of its own (dummy
# driver), runs the two-station tests against it and stops it again.
#   scripts/two-stations.sh                 # every case
#   scripts/two-stations.sh -R AleCall      # extra args go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j3 --target tavrel-engine tavrel-air-noise tavrel_two_stations_tests

source scripts/services.sh
trap services_stop EXIT
services_start

cd "$BUILD_DIR"
ctest --output-on-failure -V -R TwoStations "$@"
# The cases are disabled while the called station does not answer; run them
# directly with: build/ale-engine/backend/tavrel_two_stations_tests --gtest_also_run_disabled_tests
