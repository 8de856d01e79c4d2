#!/usr/bin/env bash
# Runs test cases of a Qt test program on an X server of its own: Xvfb picks
# a free display and the program draws on it through the xcb platform
# (TAVREL_TEST_QPA), so keys can be typed on the server with xdotool as an
# operator types them.
#
#   in_process_xvfb.sh TEST_EXE GTEST_FILTER
set -euo pipefail

EXE=$1
FILTER=$2
work=$(mktemp -d /tmp/tavrel-inxvfb-XXXXXX)
xvfb_pid=""
test_group=""
cleanup() {
  if [ -n "$test_group" ]; then
    kill -- -"$test_group" 2>/dev/null || true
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
for _ in $(seq 600); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.txt" >&2; exit 1; }

DISPLAY=":$(head -n1 "$work/display")" XDG_RUNTIME_DIR="$work" TAVREL_TEST_QPA=xcb \
  QT_QUICK_BACKEND=software setsid "$EXE" --gtest_filter="$FILTER" &
test_group=$!
wait "$test_group" && status=0 || status=$?
test_group=""
exit "$status"
