// The program's own folders (the engine's data folder, the front end's
// folders): made when missing and kept readable by their owner only.
// Called by the engine program, the station program and the backend on the
// thread that starts them, before anything is stored in the folder.
//
// A folder is tightened to 0700 only when it is a real folder of this user:
// the mode is changed on the folder opened without following a link, so a
// link swapped in after the check changes nothing. What is left alone:
//   - a folder that another user owns (a station run as root in someone's
//     home): used as it is, with a warning;
//   - a link in place of the folder: its target is never changed. A link
//     of this user (or of root, who could have put anything there) is
//     followed with a warning; a link that another user made there is
//     refused, since the engine would then store its files wherever that
//     user chose.
// A mode that cannot be changed (a file system without modes, a read-only
// one) is a warning: the folder is still used.
#pragma once

#include <string>

namespace tavrel {

// Makes `folder` (and any missing parent, 0700 each) and tightens it as
// above. False when it cannot be used: not a folder, a link refused, or it
// could not be made; `problem`, when given, then says why, naming the
// folder.
bool make_private_folder(const std::string& folder, std::string* problem = nullptr);

}  // namespace tavrel
