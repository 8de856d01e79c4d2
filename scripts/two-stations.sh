#!/usr/bin/env bash
# Two engines linking over audio: builds the engine and the two-station
# tests and runs them; each case starts a JACK server (dummy driver) of its
# own and stops it, and every process it started, by PID, in a /dev/shm of
# their own (scripts/services.sh).
#   scripts/two-stations.sh                 # every case
#   scripts/two-stations.sh -R AleCall      # extra args go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j3 --target tavrel-engine tavrel-air-noise tavrel_two_stations_tests

source scripts/services.sh
cd "$BUILD_DIR"
services_run ctest --output-on-failure -V -R TwoStations "$@"
