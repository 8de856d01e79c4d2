#!/usr/bin/env bash
# Runs the operator's walk (ui_walk.cpp) on an X server of its own: Xvfb
# picks a free display, the walk's program draws on it through the xcb
# platform, and the screenshots stay in the folder given.
#
#   ui_walk.sh WALK_EXE SHOT_DIR
set -euo pipefail

WALK=$1
SHOTS=$2
work=$(mktemp -d /tmp/tavrel-walk-XXXXXX)
xvfb_pid=""
walk_group=""
cleanup() {
  # The walk runs in a process group of its own: whatever is left of it (the
  # engine it started, when the walk was stopped) goes with the group.
  if [ -n "$walk_group" ]; then
    kill -- -"$walk_group" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.txt" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.txt" >&2; exit 1; }

DISPLAY=":$(head -n1 "$work/display")" HOME="$work" XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software setsid "$WALK" "$SHOTS" &
walk_group=$!
wait "$walk_group" && status=0 || status=$?
exit "$status"
