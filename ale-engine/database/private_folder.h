// The program's own folders (the engine's data folder, the front end's
// folders): made when missing and kept readable by their owner only.
// Called by the engine program, the station program and the backend on the
// thread that starts them, before anything is stored in the folder.
//
// The folder is reached one step at a time from "/" (openat on the folder
// opened before, never following a link unchecked), and each step is
// checked on the folder actually opened:
//   - the folder itself must belong to this user;
//   - every folder on its path (the data home and above) to this user or
//     to root;
//   - a link on the way, or in place of the folder, must have been made by
//     this user or root; it is then followed, and what it leads to is held
//     to the same rules (a link into another user's folder is refused).
// "This user" is the process's own: a run on a user's behalf (sudo, doas,
// pkexec) has become that user first (backend/invoking_user.h). Anything
// else is refused, naming the folder and its owner, and nothing is made or
// changed in it.
// A folder on the path that others may write in without the sticky bit
// (as /tmp has) is refused too, whoever owns it: anyone could rename the
// folder checked below it and put a link in its place. Others are every
// user (its mode), the users of a group that is not its owner's own (no
// other user in its member list or with it as primary group), and a user
// other than its owner and root, or such a group, that an entry of its
// access list (POSIX ACL) lets write, as its mask lets it.
// Since no other user owns or may rewrite any folder of the path, no one
// else can swap a checked folder for a link or for a folder of theirs
// afterwards: what was checked is what the files are opened in (by the real
// path given back, which holds no link).
//
// A real folder of this user is made 0700 (also one left too tight to open,
// 0300), on the folder opened without following a link; a folder reached
// through a link keeps its mode (and is refused when others may write in
// it, sticky bit or not: files are made in it by name, and one that another
// user made first would be taken). A mode that cannot be changed (a file
// system without modes, a read-only one) is a warning: the folder is still
// used.
// Then, before anything opens a file in it, what is in the folder is looked
// at (one level, links not followed): a link made by another user, or a
// file or folder of another user (neither this user nor root), put there
// while it stood open, is refused, naming the first such entry and its
// owner. Nothing in it is removed or changed.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

// Makes `folder` (and any missing folder on its path, 0700 each) and checks
// and tightens it as above. False when it cannot be used: `problem`, when
// given, then says why, naming the folder ("cannot use the folder F: ...").
// When true and `real` is given, it receives the folder's path with every
// link resolved: files are opened there, so that opening them "without
// following a link" holds for the whole path.
bool make_private_folder(const std::string& folder, std::string* problem = nullptr,
                         std::string* real = nullptr);

// The folder of a file the program keeps outside its own folders (the mail
// file): held to the rules above on the same walk, but neither made nor
// changed, and it may also be root's (the file itself is checked by its
// opener). Refused as above, and also when anyone else may write in it,
// sticky bit or not: the opener makes files beside it by name (SQLite's
// journal), and one that another user made first would be taken. The
// entries named in `beside` (those side files) are refused when another
// user made them, naming the first.
bool check_file_folder(const std::string& folder, std::string* problem = nullptr,
                       std::string* real = nullptr, const std::vector<std::string>& beside = {});

// Empty when a file of `owner` counts as this user's; otherwise "it
// belongs to another user (NAME, uid N)".
std::string owner_problem(unsigned owner);

}  // namespace tavrel
