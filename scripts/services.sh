# Sourced by the test scripts: sets up the outside services that tests talk
# to. It starts no process: each test starts the servers it needs.

services_start() {
  jack_start
}

# JACK in tests. Every test that plays or records through JACK starts a
# server of its own (the dummy driver at 48 kHz, paced like a sound card)
# and holds CTest's "jack" lock, so they run one at a time. Every other
# test reaches no JACK server at all: PortAudio in each process is a JACK
# client named "PortAudio", and libjack names a client's socket after the
# client alone, whatever its server, so two such clients opening at once on
# two servers can take each other's socket (seen: an open that fails). The
# name below is one no server has, and no client may start a server of its
# own.
jack_start() {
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
  jack_metadata_off
  export JACK_DEFAULT_SERVER="tavrel_no_server_$$"
  export JACK_NO_START_SERVER=1
}

# Every JACK process, server or client, opens one Berkeley DB environment for
# JACK's metadata, /dev/shm/jack_db-<uid>, even a client whose server does not
# exist (so every engine and front end of every test opens it as PortAudio
# starts), and a server that ends removes its files while others may be
# opening them. A process that dies or is frozen at the wrong moment of an
# open leaves it so that every later open on the machine waits for ever
# (seen: a zero-length __db.001 or __db.metadata.db left behind; every
# PortAudio start after it hung). Nothing here uses JACK's metadata, so the
# tests run without it: a folder in place of the environment's first region
# file makes every open fail at once (JACK logs "Cannot open DB environment"
# and goes on without metadata), and it is not empty, so no server's clean-up
# removes it. A live environment (a JACK server of the machine's own) is
# left as it is. Each failed open leaks libjack's database handle, which
# LeakSanitizer is told to pass over (scripts/lsan.supp).
jack_metadata_off() {
  local db="/dev/shm/jack_db-$(id -u)"
  local supp
  supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp"
  export LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  [ -e "$db/__db.001" ] && return 0
  mkdir -p "$db/__db.001" && : >"$db/__db.001/no-metadata-in-tests"
}
