// Puts a complete new DIR file in place of the old one and makes the old
// one the backup. At every instant the DIR name holds either the whole old
// file or the whole new one. Where the host can exchange two names in one
// step:
// 1. the new file (made without a name) gets its working name;
// 2. the new file and the DIR file exchange names: the old file is now
//    under the working name;
// 3. what came out under the working name must be the very file that was
//    read and locked, as it was read, and no writer may have opened it
//    meanwhile; else (an editor saved by renaming its file over the DIR
//    name, or the board appended) the names are exchanged back and the
//    caller reads the file again: nothing is lost;
// 4. the old file's working name is renamed over the backup name, which
//    replaces an older backup in one step;
// 5. the folder is flushed, so the renames last.
// Elsewhere, steps 2 and 3 are: the old file gets a second, working name
// by a hard link (where the file system has no links, it is renamed to it,
// and the DIR name is missing until the next step); the DIR name is
// checked to still name the file that was read; and the new file is
// renamed over the DIR name. A save by renaming that comes between that
// check and the rename is lost: the window is one system call wide. An
// upload written to the old file after it was last checked is caught after
// the rename and undone the same way.
// A failure at steps 1 to 4 undoes what was done: the DIR file and its
// older backup are then exactly as they were.
#ifndef DIRWEED_DIRFILE_REPLACEMENT_H_
#define DIRWEED_DIRFILE_REPLACEMENT_H_

#include "dirfile/locked_dir_file.h"
#include "dirfile/new_dir_file.h"
#include "dirfile/rewrite_names.h"
#include "platform/platform.h"

// kChanged: the DIR file changed and is as it was, to be read again.
// kStranded: a step failed and so did putting the old file back; its
// contents are under the working name (as reported), where the next run
// finds them.
enum class Replacement { kDone, kFailed, kStranded, kChanged };

// `old` holds the open, locked DIR file, `before` what it was when it was
// read; `fresh` the new file, flushed. Both are closed first, their locks
// kept: an open file cannot be replaced on Windows, and the new file may
// have to be replaced by the old one again. `shown` names the DIR file in
// messages. A lease `old` holds is let go once the new file has the name.
Replacement replaceDirFile(const RewriteNames& names, LockedDirFile& old,
                           const FileInfo& before, NewDirFile& fresh, const char* shown);

#endif  // DIRWEED_DIRFILE_REPLACEMENT_H_
