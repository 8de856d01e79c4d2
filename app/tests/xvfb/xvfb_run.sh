#!/usr/bin/env bash
# Runs a program on an X server of its own: Xvfb picks a free display and
# the program draws on it through the xcb platform (QT_QPA_PLATFORM, and
# TAVREL_TEST_QPA for the Qt test programs, which pick offscreen
# otherwise), so an operator's keys and clicks can be played with xdotool.
# The program runs in a process group of its own: whatever is left of it
# (an engine it started, when it was stopped) goes with the group.
#
#   xvfb_run.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

work=$(mktemp -d -t tavrel-xvfb-run-XXXXXX)
xvfb_pid=""
group=""
cleanup() {
  if [ -n "$group" ]; then
    kill -- -"$group" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/xvfb_start.sh"
xvfb_start "$work" || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.txt" >&2; exit 1; }

DISPLAY=":$(head -n1 "$work/display")" HOME="$work" XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM=xcb TAVREL_TEST_QPA=xcb QT_QUICK_BACKEND=software setsid "$@" &
group=$!
wait "$group" && status=0 || status=$?
exit "$status"
