// A DIR file opened for reading and locked against a second run of this
// program, for as long as the object lives. The lock belongs to the file
// (its inode), not its name: a run that waited for it checks afterwards that
// the name still names the file it locked, since the first run will have
// put a new file under the name; it then locks that one instead. A run
// that waits does not keep the file open meanwhile (Windows would then
// refuse the first run the replacement of it); it looks again every
// tenth of a second, for as long as the run's wait budget lasts.
#ifndef DIRWEED_DIRFILE_LOCKED_DIR_FILE_H_
#define DIRWEED_DIRFILE_LOCKED_DIR_FILE_H_

#include <string>

#include "dirfile/safe_rewrite.h"
#include "dirfile/wait_budget.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "dirfile/rewrite_event.h"

class LockedDirFile {
 public:
  // `shown` is the path as the DIR list gave it, for messages. A lock
  // another process holds is waited for as long as `wait` lasts, which
  // the wait uses up.
  LockedDirFile(const RewriteContext& ctx, const RewriteNames& names, const char* shown,
                WaitBudget& wait)
      : ctx_(ctx), names_(names), shown_(shown), wait_(wait) {}
  ~LockedDirFile() { release(); }
  LockedDirFile(const LockedDirFile&) = delete;
  LockedDirFile& operator=(const LockedDirFile&) = delete;

  // Opens and locks the DIR file, waiting for whoever holds it (saying so
  // once, and naming the holder where the host tells). False, with the
  // reason reported, when it cannot or the wait ran out (a run stopped
  // with Ctrl-Z holds its lock for ever).
  // Without `takeLock` the file is only opened, for a run that writes
  // nothing.
  bool acquire(bool takeLock = true);
  // Once a recovery has put the file back under the DIR name from the
  // working name it was found and opened under, opens it again under the
  // DIR name, keeping the lock: some hosts (wine) reopen a file, to flush
  // it, by the name it was opened under. False, reported, when the DIR
  // name no longer names the locked file.
  bool reopenUnderTheDirName();
  void release();
  // Closes the file but keeps the lock, so that the file can be replaced.
  void closeFile();

  // Where the host can tell: waits, as for the lock, while another process
  // has the file open for writing (the board in the middle of an upload),
  // then holds a lease that tells of any process that opens it for writing
  // from now on. False, reported (the caller says the file is left
  // unchanged), when the wait ran out.
  bool leaseAgainstWriters();
  // Whether a process opened the file for writing while the lease was
  // held.
  bool leaseBroken();
  void endLease();

  File& file() { return file_; }
  // The file as it was when it was locked.
  const FileInfo& info() const { return info_; }

 private:
  // What happened to the file, for the cleaner to say.
  RewriteEvent told(RewriteEvent::Kind kind) const;
  void sayError(SysError error) const;
  void sayWaiting(long looks);
  void giveUpWaiting();
  std::string waitSpent() const;

  const RewriteContext ctx_;
  const RewriteNames& names_;
  const char* shown_;
  WaitBudget& wait_;
  // This file's first look at its held lock, or at a writer, had the
  // whole of the run's wait before it.
  bool hadWholeWait_ = false;
  bool hadWholeWriterWait_ = false;
  // The looks this file had at its lock.
  long looksHere_ = 0;
  File file_;
  File lock_;
  FileInfo info_;
  // The name `file_` was opened under.
  const std::string* openedAs_ = nullptr;
  bool saidWaiting_ = false;
  bool saidWriter_ = false;
  bool saidNoLease_ = false;
  bool leased_ = false;
  bool saidNoLocks_ = false;
};

#endif  // DIRWEED_DIRFILE_LOCKED_DIR_FILE_H_
