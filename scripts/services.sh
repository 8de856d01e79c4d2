# Sourced by the test scripts: starts the outside services that tests talk to
# and stops them again by PID. Each service records its PID in SERVICE_PIDS.
SERVICE_PIDS=()

services_start() {
  jack_start
}

# The modem's sound device in tests: a JACK server with its dummy driver at
# 48 kHz (paced like a sound card, unlike ALSA's null device). PortAudio sees
# it as the device "system"; the tests find it through JACK_DEFAULT_SERVER.
# The name is unique per run, so parallel runs on one machine keep apart.
jack_start() {
  local name="tavrel_test_$$"
  # JACK's registry has eight server slots, and a server that died without
  # unregistering (killed outright, crashed) keeps its slot and its shared
  # memory for good: after eight, no server starts ("Too many servers already
  # active"), and a new server can meet a dead one's segments (seen: killed
  # by SIGBUS at start). With no JACK server running on the machine all of
  # it is stale: it is removed, as on a fresh machine. (The tests' own
  # servers free dead servers' slots when refused.)
  if ! pgrep -x jackd >/dev/null 2>&1; then
    rm -rf /dev/shm/jack-* /dev/shm/jack_*
  fi
  jackd --no-realtime -n "$name" -d dummy -r 48000 -p 64 >"${TMPDIR:-/tmp}/$name.log" 2>&1 &
  local pid=$! tries=0
  SERVICE_PIDS+=("$pid")
  # Polled rather than `jack_wait -w`: with several servers starting at once
  # that gave up at once on a server that was still coming up.
  until [ "$(jack_wait -c -s "$name" 2>/dev/null)" = running ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "JACK server $name did not start:" >&2
      cat "${TMPDIR:-/tmp}/$name.log" >&2
      return 1
    fi
    sleep 0.1
  done
  export JACK_DEFAULT_SERVER="$name"
  # JACK clients must not start a server of their own when this one is gone.
  export JACK_NO_START_SERVER=1
}

services_stop() {
  local pid
  for pid in "${SERVICE_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "${SERVICE_PIDS[@]:-}"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  SERVICE_PIDS=()
}
