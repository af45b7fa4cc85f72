// Puts a complete new DIR file in place of the old one and makes the old
// one the backup. At every instant the DIR name holds either the whole old
// file or the whole new one:
// 1. the old file gets a second, working name by a hard link (where the
//    file system has no links, it is renamed to it, and the DIR name is
//    missing until step 2);
// 2. the new file is renamed over the DIR name, in one step;
// 3. the old file's working name is renamed over the backup name, which
//    replaces an older backup in one step;
// 4. the folder is flushed, so the renames last.
// A failure at steps 1 to 3 undoes what was done: the DIR file and its
// older backup are then exactly as they were. A write to the old file that
// came while its replacement was being prepared (an upload the board
// appended) is caught after step 2 and undone the same way, so the caller
// can rewrite the file again from its new contents.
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
// have to be replaced by the old one again.
Replacement replaceDirFile(const RewriteNames& names, LockedDirFile& old,
                           const FileInfo& before, NewDirFile& fresh);

#endif  // DIRWEED_DIRFILE_REPLACEMENT_H_
