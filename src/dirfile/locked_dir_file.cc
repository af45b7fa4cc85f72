#include "dirfile/locked_dir_file.h"

#include <errno.h>
#include <string.h>

#include "report/reporter.h"
#include "platform/platform.h"

namespace {
// How often the name may move on to another file while this run waits for
// each in turn before the run gives the DIR file up.
const int kMaxRelocks = 20;
// How long a run waits between two looks at a lock another run holds.
const int kLockPollMs = 100;
}  // namespace

bool LockedDirFile::acquire(bool takeLock) {
  release();
  // The wait is counted in looks, not read off a clock: a pause that takes
  // longer only makes the wait longer.
  const long maxLooks = static_cast<long>(waitSeconds_) * (1000 / kLockPollMs);
  long looks = 0;
  for (int tries = 0; tries < kMaxRelocks;) {
    // A run on a file system without hard links moves the old file to its
    // working name for a moment, and a run killed then leaves it there:
    // that file is the DIR file until it is back.
    const std::string* name = &names_.file;
    FileInfo found;
    if (!ctx_.platform.pathInfo(name->c_str(), true, &found)) {
      int error = errno;
      if (error == ENOENT && ctx_.platform.pathInfo(names_.oldFile.c_str(), false, &found) &&
          found.kind == FileInfo::kRegular) {
        name = &names_.oldFile;
      } else {
        ctx_.reporter.systemError(shown_, error);
        return false;
      }
    }
    // Only a regular file is a DIR file; opening a FIFO would wait for a
    // writer, and writing a file in place of a folder or a device would be
    // nothing a sysop asked for.
    if (found.kind != FileInfo::kRegular) {
      ctx_.reporter.failureReason(
          shown_, found.kind == FileInfo::kDirectory ? errorText(EISDIR) : "not a regular file");
      return false;
    }
    file_ = File::openRead(ctx_.platform, name->c_str());
    if (!file_) {
      ctx_.reporter.systemError(shown_, errno);
      return false;
    }
    if (!takeLock) {
      if (!file_.info(&info_)) {
        ctx_.reporter.systemError(shown_, errno);
        release();
        return false;
      }
      return true;
    }
    Platform::LockResult locked = file_.lock(&lock_);
    if (locked == Platform::kBusy) {
      if (looks >= maxLooks) {
        giveUpWaiting();
        return false;
      }
      if (!saidWaiting_)
        ctx_.reporter.note("%s: another run is rewriting it; waiting up to %d s", shown_,
                           waitSeconds_);
      saidWaiting_ = true;
      ++looks;
      release();
      if (!ctx_.platform.pause(kLockPollMs)) {
        ctx_.reporter.systemError(shown_, errno);
        return false;
      }
      continue;
    }
    if (locked == Platform::kLockFailed) {
      ctx_.reporter.systemError(shown_, errno);
      release();
      return false;
    }
    // A file system without locks still gets a safe rewrite; only two runs
    // at once are not kept apart there.
    if (locked == Platform::kNoLocks && !saidNoLocks_) {
      ctx_.reporter.warning("%s: cannot be locked here (%s); two runs at once are not kept apart",
                            shown_, errorText(errno));
      saidNoLocks_ = true;
    }
    FileInfo now;
    if (!file_.info(&info_)) {
      ctx_.reporter.systemError(shown_, errno);
      release();
      return false;
    }
    if (!ctx_.platform.pathInfo(name->c_str(), true, &now)) {
      // Gone while this run waited (the other run moved it on): look
      // again for what the name holds now.
      release();
      if (errno == ENOENT) continue;
      ctx_.reporter.systemError(shown_, errno);
      return false;
    }
    if (now.sameFile(info_) && info_.kind == FileInfo::kRegular) return true;
    // The name moved on while this run waited: lock what it names now.
    release();
    ++tries;
  }
  ctx_.reporter.failure("%s: replaced again and again while waiting for it; left alone", shown_);
  return false;
}

// Says who holds the lock, where the host can tell, while the file is
// still open.
void LockedDirFile::giveUpWaiting() {
  const int holder = file_.lockHolder();
  std::string who = "another run";
  if (holder > 0) who += " (process " + std::to_string(holder) + ")";
  if (waitSeconds_ > 0)
    ctx_.reporter.failure("%s: %s has held it for %d s; left unchanged", shown_, who.c_str(),
                          waitSeconds_);
  else
    ctx_.reporter.failure("%s: %s is rewriting it; left unchanged", shown_, who.c_str());
  release();
}

bool LockedDirFile::leaseAgainstWriters() {
  const long maxLooks = static_cast<long>(waitSeconds_) * (1000 / kLockPollMs);
  for (long looks = 0;; ++looks) {
    // Through the handle that holds the lock, which stays open while the
    // file is replaced (without a lock there is none, and no lease either:
    // the file is closed before it is replaced).
    if (!lock_) return true;
    switch (lock_.takeLease()) {
      case Platform::kLeased:
        leased_ = true;
        return true;
      case Platform::kNoLeases:
        // Only the file's owner (or root) may take a lease: say once that
        // no writer can be seen, where that is why.
        if (errno == EACCES && !saidNoLease_)
          ctx_.reporter.warning(
              "%s: not yours, so a process that has it open for writing cannot be "
              "seen",
              shown_);
        saidNoLease_ = saidNoLease_ || errno == EACCES;
        return true;
      case Platform::kOpenForWriting:
        break;
    }
    if (looks >= maxLooks) {
      // The caller says the file is left unchanged.
      if (waitSeconds_ > 0)
        ctx_.reporter.failure("%s: another process has had it open for writing for %d s", shown_,
                              waitSeconds_);
      else
        ctx_.reporter.failure("%s: another process has it open for writing", shown_);
      return false;
    }
    if (!saidWriter_)
      ctx_.reporter.note("%s: another process has it open for writing; waiting up to %d s", shown_,
                         waitSeconds_);
    saidWriter_ = true;
    if (!ctx_.platform.pause(kLockPollMs)) {
      ctx_.reporter.systemError(shown_, errno);
      return false;
    }
  }
}

bool LockedDirFile::leaseBroken() { return leased_ && lock_.leaseBroken(); }

void LockedDirFile::endLease() {
  if (!leased_) return;
  leased_ = false;
  lock_.endLease();
}

void LockedDirFile::release() {
  endLease();
  closeFile();
  lock_.close();
}

void LockedDirFile::closeFile() { file_.close(); }
