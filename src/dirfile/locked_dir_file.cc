#include "dirfile/locked_dir_file.h"

#include <string.h>

#include <cerrno>
#include <utility>

#include "dirfile/rewrite_event.h"
#include "platform/platform.h"
#include "report/shown_text.h"

namespace {
// How often the name may move on to another file while this run waits for
// each in turn before the run gives the DIR file up.
const int kMaxRelocks = 20;
const int kLockPollMs = WaitBudget::kLookMs;
// How many looks a holder the host does not name is given to let go
// before the wait for it is said.
const long kNamelessLooks = 10;

// The holder of a lock, as a message names it.
std::string holderText(const Platform::LockHolder& holder) {
  const std::string pid = std::to_string(holder.pid);
  if (holder.thisProgram)
    return holder.pid > 0 ? "another run (process " + pid + ")" : "another run";
  if (holder.pid <= 0) return "a process the system does not name";
  // Any user names the processes they start.
  return "process " + pid + (holder.command.empty() ? "" : " (" + shownName(holder.command) + ")");
}
}  // namespace

RewriteEvent LockedDirFile::told(RewriteEvent::Kind kind) const {
  RewriteEvent event(kind);
  event.shown = shown_;
  return event;
}

void LockedDirFile::sayError(SysError error) const {
  RewriteEvent event(RewriteEvent::Kind::kSystemError);
  event.label = shown_;
  event.error = error;
  ctx_.events.tell(event);
}

bool LockedDirFile::acquire(bool takeLock) {
  release();
  for (int tries = 0; tries < kMaxRelocks;) {
    // A run on a file system without hard links moves the old file to its
    // working name for a moment, and a run killed then leaves it there:
    // that file is the DIR file until it is back.
    const std::string* name = &names_.file;
    FileInfo found;
    const Status there = ctx_.platform.pathInfo(name->c_str(), true, &found);
    if (!there) {
      const SysError error = there.error();
      if (error.is(ENOENT) && ctx_.platform.pathInfo(names_.oldFile.c_str(), false, &found) &&
          found.kind == FileInfo::kRegular) {
        name = &names_.oldFile;
      } else {
        sayError(error);
        return false;
      }
    }
    // Only a regular file is a DIR file; opening a FIFO would wait for a
    // writer, and writing a file in place of a folder or a device would be
    // nothing a sysop asked for.
    if (found.kind != FileInfo::kRegular) {
      RewriteEvent event = told(RewriteEvent::Kind::kNotARegularFile);
      if (found.kind == FileInfo::kDirectory) event.error = SysError(EISDIR);
      ctx_.events.tell(event);
      return false;
    }
    file_ = File::openRead(ctx_.platform, name->c_str());
    openedAs_ = name;
    if (!file_) {
      sayError(file_.error());
      return false;
    }
    if (!takeLock) {
      const Status looked = file_.info(&info_);
      if (!looked) {
        sayError(looked.error());
        release();
        return false;
      }
      return true;
    }
    const Reasoned<Platform::LockResult> locked = file_.lock(&lock_);
    if (locked == Platform::kBusy) {
      if (wait_.spent()) {
        giveUpWaiting();
        return false;
      }
      if (looksHere_ == 0) hadWholeWait_ = wait_.whole();
      if (!saidWaiting_) sayWaiting(looksHere_);
      wait_.take();
      ++looksHere_;
      release();
      const Status paused = ctx_.platform.pause(kLockPollMs);
      if (!paused) {
        sayError(paused.error());
        return false;
      }
      continue;
    }
    if (locked == Platform::kLockFailed) {
      sayError(locked.error());
      release();
      return false;
    }
    // A file system without locks still gets a safe rewrite; only two runs
    // at once are not kept apart there.
    if (locked == Platform::kNoLocks && !saidNoLocks_) {
      RewriteEvent event = told(RewriteEvent::Kind::kNoLocks);
      event.error = locked.error();
      ctx_.events.tell(event);
      saidNoLocks_ = true;
    }
    FileInfo now;
    const Status looked = file_.info(&info_);
    if (!looked) {
      sayError(looked.error());
      release();
      return false;
    }
    const Status again = ctx_.platform.pathInfo(name->c_str(), true, &now);
    if (!again) {
      const SysError error = again.error();
      // Gone while this run waited (the other run moved it on): look
      // again for what the name holds now.
      release();
      if (error.is(ENOENT)) continue;
      sayError(error);
      return false;
    }
    if (now.sameFile(info_) && info_.kind == FileInfo::kRegular) return true;
    // The name moved on while this run waited: lock what it names now.
    release();
    ++tries;
  }
  ctx_.events.tell(told(RewriteEvent::Kind::kReplacedWhileWaiting));
  return false;
}

// Said once for the file, while it is still open: a run of this program
// needs no name, any other holder is named where the host tells. A holder
// the host does not name may have let go just now: it is said only when
// the file stays held for a moment.
void LockedDirFile::sayWaiting(long looks) {
  const Platform::LockHolder holder = file_.lockHolder();
  const bool nameless = !holder.thisProgram && holder.pid <= 0;
  if (nameless && looks < kNamelessLooks) return;
  const std::string who = holder.thisProgram ? "" : holderText(holder);
  RewriteEvent event = told(RewriteEvent::Kind::kWaitingForLock);
  if (!holder.thisProgram) event.label = who.c_str();
  event.seconds = wait_.secondsLeft();
  ctx_.events.tell(event);
  saidWaiting_ = true;
}

// What ran out, said after the holder: nothing for a run that waits for
// nothing, else what was left of the run's wait.
std::string LockedDirFile::waitSpent() const {
  if (wait_.seconds() == 0) return "";
  return ", and the run's --wait of " + std::to_string(wait_.seconds()) + " s is spent";
}

bool LockedDirFile::reopenUnderTheDirName() {
  if (openedAs_ != &names_.oldFile || !file_) return true;
  File again = File::openRead(ctx_.platform, names_.file.c_str());
  FileInfo info;
  const Status looked = again ? again.info(&info) : Status(again.error());
  if (!looked) {
    sayError(looked.error());
    return false;
  }
  if (!info.sameFile(info_)) {
    ctx_.events.tell(told(RewriteEvent::Kind::kReplacedWhilePutBack));
    return false;
  }
  file_ = std::move(again);
  openedAs_ = &names_.file;
  return true;
}

// Says who holds the lock, where the host can tell, while the file is
// still open. A file that had the whole wait is said to have been held
// for it; one met when the wait was used up, in part or all, says so.
void LockedDirFile::giveUpWaiting() {
  const Platform::LockHolder holder = file_.lockHolder();
  const std::string who = holderText(holder);
  const bool wholeWait = looksHere_ > 0 && hadWholeWait_ && wait_.seconds() > 0;
  const std::string spent = waitSpent();
  RewriteEvent event = told(RewriteEvent::Kind::kGaveUpWaiting);
  event.label = who.c_str();
  event.thisProgram = holder.thisProgram;
  event.whole = wholeWait;
  event.seconds = wait_.seconds();
  event.detail = spent.c_str();
  ctx_.events.tell(event);
  release();
}

bool LockedDirFile::leaseAgainstWriters() {
  for (bool waited = false;; waited = true) {
    // Through the handle that holds the lock, which stays open while the
    // file is replaced (without a lock there is none, and no lease either:
    // the file is closed before it is replaced).
    if (!lock_) return true;
    const Reasoned<Platform::LeaseResult> lease = lock_.takeLease();
    switch (lease) {
      case Platform::kLeased:
        leased_ = true;
        return true;
      case Platform::kNoLeases:
        // Only the file's owner (or root) may take a lease: say once that
        // no writer can be seen, where that is why.
        if (lease.error().is(EACCES) && !saidNoLease_)
          ctx_.events.tell(told(RewriteEvent::Kind::kWritersUnseen));
        saidNoLease_ = saidNoLease_ || lease.error().is(EACCES);
        return true;
      case Platform::kOpenForWriting:
        break;
    }
    if (wait_.spent()) {
      // The caller says the file is left unchanged.
      const std::string spent = waitSpent();
      RewriteEvent event = told(RewriteEvent::Kind::kWriterKeptOn);
      event.whole = waited && hadWholeWriterWait_;
      event.seconds = wait_.seconds();
      event.detail = spent.c_str();
      ctx_.events.tell(event);
      return false;
    }
    if (!saidWriter_) {
      RewriteEvent event = told(RewriteEvent::Kind::kWaitingForWriter);
      event.seconds = wait_.secondsLeft();
      ctx_.events.tell(event);
      hadWholeWriterWait_ = wait_.whole();
    }
    saidWriter_ = true;
    wait_.take();
    const Status paused = ctx_.platform.pause(kLockPollMs);
    if (!paused) {
      sayError(paused.error());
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
