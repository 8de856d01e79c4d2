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
    # Killed outright, it leaves its sockets in /tmp/.X11-unix (X's own
    # place, whatever TMPDIR says): those it holds go with it.
    local sockets
    sockets=$(xvfb_sockets "$xvfb_pid")
    kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    [ -z "$sockets" ] || rm -f $sockets
    xvfb_pid=""
  done
  return 1
}

# The paths in /tmp/.X11-unix of the sockets that process $1 holds open.
xvfb_sockets() {
  local held
  held=$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
  awk -v held="$held" 'BEGIN { n = split(held, h, "\n"); for (i = 1; i <= n; i++) mine[h[i]] = 1 }
    ($7 in mine) && $8 ~ /^\/tmp\/\.X11-unix\/X[0-9]+$/ { print $8 }' /proc/net/unix
}
