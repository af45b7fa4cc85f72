// What a run keeps of each rewrite of a DIR file, so that the rewrite can
// be undone later: the journal's side of the cleaner. Every call tells of
// one attempt at one file, in the order the attempt makes its steps. A
// failure carries the reason the journal met.
#ifndef DIRWEED_DIRFILE_REWRITE_LOG_H_
#define DIRWEED_DIRFILE_REWRITE_LOG_H_

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "dirfile/safe_rewrite.h"
#include "platform/platform.h"

// The files that attempts at rewriting one DIR file, which were never
// finished, put under its working names, by device and inode, each with
// the sizes and checksums the journal gives it: nothing else found under
// those names is this program's to touch. (A number alone proves little:
// a file deleted since may have left its number to another.)
struct KnownFiles {
  struct Bytes {
    uint64_t size = 0;
    uint64_t sum = 0;
  };
  struct Known {
    std::vector<Bytes> bytes;  // what it held, as recorded; none when not yet known
  };
  using Id = std::pair<uint64_t, uint64_t>;
  std::map<Id, Known> olds;  // the DIR file as it was read
  std::map<Id, Known> news;  // the new files they made
  // The latest attempt at the DIR file, when it made its new file under
  // its working name from the start and never lived to record that file's
  // bytes: no record of its end, nor of its run's. It may have left a new
  // file no other record names (killed before it could say which, or on a
  // volume without file numbers, where a number names nothing for sure).
  struct Unsettled {
    bool pending = false;
    bool identified = false;  // it recorded the new file's number
  };
  Unsettled latestNew;
};

class RewriteLog {
 public:
  virtual ~RewriteLog() = default;
  // Before the attempt makes its first working name: the DIR file, as
  // listed and as the host names it, and the file it is now. False when
  // the journal cannot be written: the file must then not be rewritten.
  // `named`: the new file is made under its working name from the start
  // (then the record is on stable storage when this returns true).
  virtual Status intent(const RewriteNames& names, const char* shown, const FileInfo& old,
                        bool named) = 0;
  // The new file was made under its working name: its identity, on stable
  // storage when this returns true.
  virtual Status made(const FileInfo& made) = 0;
  // What unfinished attempts (of any run) left under the working names of
  // the DIR file. A failure when the journal cannot be read.
  virtual Status knownFiles(const RewriteNames& names, KnownFiles* known) = 0;
  // What those attempts left has been dealt with: none of it counts any
  // more.
  virtual Status cleared(const RewriteNames& names) = 0;
  // The attempt is over without done(): it failed, or the DIR file changed
  // and is read again. Said on every way out of an attempt once intent()
  // was made (nothing, when none is under way), after what it made is
  // gone: no later run then takes it for one that was killed. False when
  // it cannot be recorded; the end of the run says the same in the end.
  virtual Status ended() = 0;
  // An entry the attempt takes out (or, undoing, puts back), in file order.
  virtual void removed(const char* name) = 0;
  // The new file is complete and flushed and about to take the DIR name,
  // and the old file about to become the backup, each with the checksum of
  // its bytes; what was said of the attempt is on stable storage when this
  // returns true. (So an undo knows both files even when the run was
  // killed before it could say it was done.)
  virtual Status newFile(const FileInfo& made, uint64_t madeSum, const FileInfo& old,
                         uint64_t oldSum) = 0;
  // The new file has the DIR name and the old one is the backup: their
  // sizes and checksums, with which an undo knows them again.
  virtual Status done(const FileInfo& made, uint64_t madeSum, const FileInfo& backup,
                      uint64_t backupSum) = 0;
};

#endif  // DIRWEED_DIRFILE_REWRITE_LOG_H_
