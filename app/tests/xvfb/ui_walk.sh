#!/usr/bin/env bash
# Runs the operator's walk (ui_walk.cpp) on an X server of its own
# (xvfb_run.sh); the screenshots stay in the folder given.
#
#   ui_walk.sh WALK_EXE SHOT_DIR
set -euo pipefail

exec bash "$(dirname "$0")/xvfb_run.sh" "$1" "$2"
