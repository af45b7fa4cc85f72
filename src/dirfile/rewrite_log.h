// What a run keeps of each rewrite of a DIR file, so that the rewrite can
// be undone later: the journal's side of the cleaner. Every call tells of
// one attempt at one file, in the order the attempt makes its steps.
#ifndef DIRWEED_DIRFILE_REWRITE_LOG_H_
#define DIRWEED_DIRFILE_REWRITE_LOG_H_

#include <cstdint>

#include "dirfile/rewrite_names.h"
#include "platform/platform.h"

class RewriteLog {
 public:
  virtual ~RewriteLog() = default;
  // Before the attempt makes its first working name: the DIR file, as
  // listed and as the host names it, and the file it is now. False when
  // the journal cannot be written: the file must then not be rewritten.
  virtual bool intent(const RewriteNames& names, const char* shown, const FileInfo& old) = 0;
  // An entry the attempt takes out (or, undoing, puts back), in file order.
  virtual void removed(const char* name) = 0;
  // The new file is complete and flushed and about to take the DIR name,
  // and the old file about to become the backup, each with the checksum of
  // its bytes; what was said of the attempt is on stable storage when this
  // returns true. (So an undo knows both files even when the run was
  // killed before it could say it was done.)
  virtual bool newFile(const FileInfo& made, uint64_t madeSum, const FileInfo& old,
                       uint64_t oldSum) = 0;
  // The new file has the DIR name and the old one is the backup: their
  // sizes and checksums, with which an undo knows them again.
  virtual bool done(const FileInfo& made, uint64_t madeSum, const FileInfo& backup,
                    uint64_t backupSum) = 0;
};

#endif  // DIRWEED_DIRFILE_REWRITE_LOG_H_
