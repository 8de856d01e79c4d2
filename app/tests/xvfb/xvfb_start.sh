# Sourced by the Xvfb test scripts. xvfb_start DIR starts an X server that
# picks a free display itself and writes its number to DIR/display (its
# messages to DIR/xvfb.txt); it sets xvfb_pid and returns 1 when no server
# came up.
#
# Xvfb now and then neither starts nor fails while other X servers start or
# end beside it (seen with several test runs on one machine: it spins with
# its socket made and no number written): one that has written no number
# within 20 s (a start takes about a second, several on a busy machine) is
# killed and another started, three at most.
xvfb_start() {
  local dir=$1 attempt tick
  for attempt in 1 2 3; do
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.txt" &
    xvfb_pid=$!
    for ((tick = 0; tick < 200; tick++)); do
      [ -s "$dir/display" ] && return 0
      sleep 0.1
    done
    kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  return 1
}
