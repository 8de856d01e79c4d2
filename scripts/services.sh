# Sourced by the test scripts: sets up the outside services that tests talk
# to. It starts no process: each test starts the servers it needs.
#
#   services_run ctest ...   runs a command with the tests' set-up, in a
#                            /dev/shm of its own where the machine allows it
#   services_start           the set-up alone, for a shell that already has a
#                            /dev/shm of its own (see services_run); in the
#                            machine's it places nothing there
#   tests_tmp_open / tests_tmp_close
#                            a temporary folder for every run that follows,
#                            and the check of what the tests left in it
#                            (.ci/run); services_run alone makes one per run

services_sh="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/services.sh"

services_start() {
  jack_start
}

# JACK keeps its servers' shared memory, its sockets, its registry of
# servers and its metadata database in /dev/shm, one for the whole machine.
# The tests start and kill JACK servers by the hundred; a developer's own
# JACK server (jackd or jackdbus) and its clients use the same files. So the
# tests run in a mount namespace of their own whose /dev/shm is an empty
# tmpfs: whatever they make there goes with it when the command ends, and
# the machine's /dev/shm is neither seen nor touched. As root that is
# `unshare -m`; otherwise an unprivileged user namespace (`unshare -Urm`)
# mounts it, and a second one maps the user back to their own uid, so tests
# see the user they run as (root-only cases still skip). Where neither is
# allowed, the command runs in the machine's /dev/shm, and only what this
# run places there (jack_metadata_place) is removed when it ends.
services_run() {
  # Each run has a temporary folder of its own unless the caller opened one
  # for several (.ci/run): what the tests leave there is named, and the run
  # fails.
  if [ -z "${TAVREL_TESTS_TMP:-}" ]; then
    (
      tests_tmp_open
      trap 'status=$?; tests_tmp_close || [ "$status" != 0 ] || status=1; exit "$status"' EXIT
      trap 'exit 130' INT
      trap 'exit 143' TERM
      services_run "$@"
    )
    return
  fi
  local uid gid
  uid=$(id -u)
  gid=$(id -g)
  local inner='mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm || exit 126'
  case "$(shm_mode)" in
    root)
      unshare -m --propagation private bash -c \
        "$inner; TAVREL_OWN_SHM=1; source '$services_sh' && services_start && exec \"\$@\"" \
        bash "$@"
      ;;
    user)
      unshare -Urm bash -c \
        "$inner; exec unshare --map-user=$uid --map-group=$gid bash -c \
          'TAVREL_OWN_SHM=1; source \"$services_sh\" && services_start && exec \"\$@\"' bash \"\$@\"" \
        bash "$@"
      ;;
    *)
      (
        services_start
        jack_metadata_place
        trap 'jack_metadata_remove' EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
        "$@"
      )
      ;;
  esac
}

# How this machine gives a command a /dev/shm of its own: "root", "user" or
# "none". Tried, not guessed: containers often refuse one or both.
shm_mode() {
  local probe='mount -t tmpfs tmpfs /dev/shm'
  if [ "$(id -u)" = 0 ] && unshare -m --propagation private sh -c "$probe" 2>/dev/null; then
    echo root
  elif unshare -Urm sh -c "$probe && exec unshare --map-user=$(id -u) --map-group=$(id -g) true" \
    2>/dev/null; then
    echo user
  else
    echo none
  fi
}

# JACK in tests. Every test that plays or records through JACK starts a
# server of its own (the dummy driver at 48 kHz, paced like a sound card)
# and holds CTest's "jack" lock, so they run one at a time. Every other
# test reaches no JACK server at all: PortAudio in each process is a JACK
# client named "PortAudio", and libjack names a client's socket after the
# client alone, whatever its server, so two such clients opening at once on
# two servers can take each other's socket (seen: an open that fails). The
# name below is one no server has, and no client may start a server of its
# own. (JACK's registry holds eight servers; a server killed outright keeps
# its slot, and the tests' own servers free the slots of servers that are
# gone when they are refused.)
jack_start() {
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
# removes it. In the tests' own /dev/shm that folder goes with the run; in
# the machine's, jack_metadata_place marks it as this run's and
# jack_metadata_remove takes it away again. A live environment (a JACK server
# of the machine's own) is left as it is. Each failed open leaks libjack's
# database handle, which LeakSanitizer is told to pass over
# (scripts/lsan.supp).
jack_metadata_off() {
  local supp
  supp="$(dirname "$services_sh")/lsan.supp"
  export LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  own_shm || return 0
  local uid
  for uid in $(jack_metadata_uids); do
    mkdir -p "/dev/shm/jack_db-$uid/__db.001" &&
      : >"/dev/shm/jack_db-$uid/__db.001/no-metadata-in-tests" || return 1
  done
}

# The users whose JACK processes the tests run: this one, and as root also
# uid 65534, as which some cases run the station or the engine (checks of
# another user's folders); without its folder, such a program would make a
# live metadata environment of that user's and leave it behind.
jack_metadata_uids() {
  id -u
  [ "$(id -u)" != 0 ] || echo 65534
}

# Whether /dev/shm is one of the tests' own: services_run says so, or (as
# root, who can look) it is another file system than the machine's.
own_shm() {
  [ "${TAVREL_OWN_SHM:-}" = 1 ] && return 0
  local machine
  machine=$(stat -c %d /proc/1/root/dev/shm 2>/dev/null) || return 1
  [ "$(stat -c %d /dev/shm)" != "$machine" ]
}

# In the machine's /dev/shm (no namespace): the folder is placed for this
# run only, with a mark of its own, so that runs beside each other keep it
# until the last of them ends, and a run killed outright is recognised as
# gone by the next one. JACK's environment folder itself is removed only
# when this run made it and it is empty again.
jack_metadata_place() {
  local uid db
  jack_db_made=" "
  jack_db_placed=" "
  for uid in $(jack_metadata_uids); do
    db="/dev/shm/jack_db-$uid"
    # A live environment of the machine's own JACK: nothing is placed.
    if [ -e "$db/__db.001" ] && [ ! -d "$db/__db.001" ]; then continue; fi
    if [ ! -d "$db" ]; then
      mkdir -m 0700 "$db" 2>/dev/null && jack_db_made+="$uid "
    fi
    mkdir -p "$db/__db.001" && : >"$db/__db.001/run-$BASHPID" && jack_db_placed+="$uid "
  done
}

jack_metadata_remove() {
  local uid db mark
  for uid in ${jack_db_placed:-}; do
    db="/dev/shm/jack_db-$uid"
    [ -d "$db/__db.001" ] || continue
    rm -f "$db/__db.001/run-$BASHPID"
    # Left by runs that are gone, and by earlier versions of this script.
    rm -f "$db/__db.001/no-metadata-in-tests"
    for mark in "$db"/__db.001/run-*; do
      [ -e "$mark" ] || continue
      kill -0 "${mark##*/run-}" 2>/dev/null || rm -f "$mark"
    done
    rmdir "$db/__db.001" 2>/dev/null || continue
    [[ "$jack_db_made" != *" $uid "* ]] || rmdir "$db" 2>/dev/null || true
  done
}

# The tests' temporary files go to a folder of the run's own: TMPDIR (which
# the test framework, Qt, mktemp and gpsfake honour) is its tmp/, and
# XDG_RUNTIME_DIR its runtime/, which Qt's programs otherwise make as
# runtime-<user> in TMPDIR and leave there. Everything goes when the run
# ends; what a test left in tmp/ is listed and fails the run, so a test that
# leaves its files in the machine's /tmp shows here first. Files other
# programs put in the machine's /tmp meanwhile are never counted.
tests_tmp_open() {
  TAVREL_TESTS_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-tests-XXXXXX") || return 1
  # tmp/ is open to all with the sticky bit, as /tmp is: tests run some
  # checks as another user (uid 65534), whose folders live there too.
  chmod 0711 "$TAVREL_TESTS_TMP" || return 1
  mkdir -m 0700 "$TAVREL_TESTS_TMP/runtime" || return 1
  mkdir -m 1777 "$TAVREL_TESTS_TMP/tmp" || return 1
  export TAVREL_TESTS_TMP TMPDIR="$TAVREL_TESTS_TMP/tmp" XDG_RUNTIME_DIR="$TAVREL_TESTS_TMP/runtime"
  # Tests started through sudo (or doas, pkexec) are root's own run: the
  # programs would otherwise become the user who ran it. The cases about
  # such runs set these variables themselves.
  unset SUDO_UID SUDO_GID SUDO_USER DOAS_USER PKEXEC_UID
}

tests_tmp_close() {
  local left=""
  if [ -d "${TAVREL_TESTS_TMP:-}/tmp" ]; then
    left=$(cd "$TAVREL_TESTS_TMP/tmp" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
  fi
  [ -z "${TAVREL_TESTS_TMP:-}" ] || rm -rf "$TAVREL_TESTS_TMP"
  [ -z "$left" ] || printf 'left in the temporary folder (TMPDIR) by the tests:\n%s\n' "$left" >&2
  [ -z "$left" ]
}
