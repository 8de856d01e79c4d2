# Sourced by the test scripts: starts the outside services that tests talk to
# and stops them again by PID. Each service records its PID in SERVICE_PIDS.
SERVICE_PIDS=()

services_start() {
  :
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
