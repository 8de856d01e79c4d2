// Run as root on a user's behalf (sudo, doas, pkexec), the station and the
// engine programs become that user before anything else: a desktop program
// started as root with the user's home, environment and words reads the
// user's files in more places than anyone lists (the toolkit's plugins,
// styles, caches, font settings), and would run their code or write where
// they point as root. As the user, the run is theirs: their files, their
// powers (a device they need comes through its group: dialout, audio, gpio).
//
// Called first thing in main(), on the only thread, before a file is read,
// an option parsed or the toolkit started.
//
// Only when the process runs as root (effective uid 0): the first of
// SUDO_UID (a uid), DOAS_USER (a name) and PKEXEC_UID (a uid) that is set
// and not empty names the user. A user who is root (uid 0), or none of them
// set, leaves the run root's own, with root's own folders. Otherwise, from
// the password database: the user's supplementary groups (initgroups), then
// their group (setgid), then their uid (setuid), each checked, and then that
// root cannot be taken back (setuid(0) fails); HOME, USER and LOGNAME become
// the user's. One INFO line of the log says so.
#pragma once

#include <string>

namespace tavrel {

// Empty when the program goes on (as it was, or as the user). Otherwise the
// one line that says why it cannot (a variable naming no user, a step that
// failed): the program prints it and ends with status 1, never running on
// as root.
std::string become_invoking_user();

}  // namespace tavrel
