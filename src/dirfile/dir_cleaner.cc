#include "dirfile/dir_cleaner.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "dirfile/backup_name.h"
#include "platform/file.h"
#include "text/byte_stream.h"
#include "text/checksum.h"
#include "dirfile/entry_filter.h"
#include "dirfile/file_copy.h"
#include "dirfile/safe_rewrite.h"
#include "text/line_buffer.h"
#include "dirfile/link_walk.h"
#include "dirfile/locked_dir_file.h"
#include "dirfile/new_dir_file.h"
#include "dirfile/rewrite_log.h"
#include "report/reporter.h"
#include "platform/console_break.h"
#include "platform/host_path.h"
#include "platform/platform.h"
#include "names/name_lookup.h"
#include "report/shown_text.h"

namespace {


// Counts the entries a filter removes, and tells the journal of each.
class RemovalCount : public RemovalListener {
 public:
  explicit RemovalCount(RewriteLog* log) : log_(log) {}
  void removed(const char* name) override {
    ++count;
    if (log_) log_->removed(name);
  }
  uint64_t count = 0;

 private:
  RewriteLog* log_;
};

// Announces each entry a filter removes ("Removing NAME"), and passes it on
// to `next`.
class Announcer : public RemovalListener {
 public:
  Announcer(Reporter& reporter, RemovalListener* next) : reporter_(reporter), next_(next) {}
  void removed(const char* name) override {
    reporter_.progress(Progress::kRemoving, name);
    if (next_) next_->removed(name);
  }

 private:
  Reporter& reporter_;
  RemovalListener* next_;
};

// Counts into `count` (from 0) the entries a filter removes, for the
// run's summary, and passes each on to `next`.
class FilterCount : public RemovalListener {
 public:
  FilterCount(RemovalListener* next, uint64_t* count) : next_(next), count_(count) {
    *count_ = 0;
  }
  void removed(const char* name) override {
    ++*count_;
    if (next_) next_->removed(name);
  }

 private:
  RemovalListener* next_;
  uint64_t* count_;
};

}  // namespace

bool DirCleaner::processDirFile(const char* path) {
  ++registry_.counts().files;
  const bool done = cleanDirFile(path);
  if (!done) registry_.counts().failed.push_back(path);
  return done;
}

bool DirCleaner::cleanDirFile(const char* path) {
  ctx_.reporter.progress(Progress::kProcessing, path);
  std::string file;
  std::string backup;
  if (!findFile(path, &file, &backup)) {
    registry_.notFound();
    return false;
  }
  registry_.foundDirFile(file);
  const RewriteNames names(file, backup);
  stranded_ = false;
  filtered_ = 0;
  const size_t known = registry_.filesPutInPlace();
  const bool done = options_.dryRun ? readThrough(names, path) : rewrite(names, path);
  // A file this call put in place (or, in a dry run, would) is new among
  // the rewritten ones, and its filter took entries out; one an
  // interrupted run had put in place already was never filtered here.
  if (done && registry_.filesPutInPlace() > known && filtered_ > 0) {
    ++registry_.counts().rewritten;
    registry_.counts().entries += filtered_;
  }
  // Said after the break message: the sysop learns which file the break
  // caught, and that it is as it was.
  if (!done && !stranded_ && breakPending()) registry_.interrupted(path);
  return done;
}

// Why a DIR file cannot be used, as the drive map or the walk of its links
// found.
void DirCleaner::reportPathProblem(const PathProblem& problem) {
  if (problem.error != 0)
    ctx_.reporter.systemError(problem.what.c_str(), problem.error);
  else
    ctx_.reporter.failure("%s", problem.text.c_str());
}

bool DirCleaner::findFile(const char* path, std::string* file, std::string* backup) {
  std::string problem;
  auto named = [&](const char* from) {
    if (makeBackupName(from, backup, &problem)) return true;
    ctx_.reporter.failureText("%s\n", problem.c_str());
    return false;
  };
  if (!named(path)) return false;
  *file = fileName(path);
  // A DOS path is looked up on the host where the sysop said its drive is;
  // the backup is named from the file found.
  if (options_.locate) {
    std::string found;
    PathProblem problem;
    if (!options_.locate(*file, path, &found, &problem)) {
      reportPathProblem(problem);
      return false;
    }
    if (found != *file) {
      *file = found;
      if (!named(file->c_str())) return false;
    }
  }
  // A DIR file that is a symbolic link is rewritten where it points, with
  // its backup beside it there; the link stays as it is. So is one whose
  // path goes through a link. A link in a shared folder may be refused.
  const std::string listed = *file;
  PathProblem linked;
  if (!followDirFileLinks(ctx_.platform, path, file, &linked)) {
    reportPathProblem(linked);
    return false;
  }
  if (*file != listed && !named(file->c_str())) return false;
  return !options_.caseBlindBackup || findBackupInAnyCase(path, backup);
}

// DOS has one name for DIR1.BAK and dir1.bak; a host that tells them apart
// must not get a second backup beside the first.
bool DirCleaner::findBackupInAnyCase(const char* shown, std::string* backup) {
  const std::string folder = hostFolderOf(*backup);
  const std::string base = hostBaseNameOf(*backup);
  std::vector<std::string> names;
  if (!ctx_.platform.listFolder(folder.c_str(), &names)) {
    if (errno == ENOENT) return true;  // opening the DIR file says it
    ctx_.reporter.systemError(shownName(folder).c_str(), errno);
    return false;
  }
  std::vector<std::string> fits;
  for (const std::string& name : names)
    if (compareIgnoringCase(name.c_str(), base.c_str()) == 0) fits.push_back(name);
  if (fits.size() > 1) {
    std::sort(fits.begin(), fits.end());
    std::string listed;
    for (size_t i = 0; i < fits.size(); ++i)
      listed += (i == 0 ? "" : i + 1 == fits.size() ? " and " : ", ") + shownName(fits[i]);
    ctx_.reporter.failure(
        "%s: %s in %s are each its backup to DOS; remove all but one; left "
        "untouched",
        shown, listed.c_str(), shownName(folder).c_str());
    return false;
  }
  if (fits.size() == 1 && fits[0] != base)
    *backup = backup->substr(0, backup->size() - base.size()) + fits[0];
  return true;
}

// A list given on the command line that the DIR list names too: rewriting
// it would weed the run's own input.
bool DirCleaner::isAList(const FileInfo& dir, const char* shown) const {
  for (const ListFile& list : options_.lists) {
    if (list.device == dir.device && list.inode == dir.inode) {
      ctx_.reporter.failure("%s: is %s, not a DIR file; left untouched", shown, list.role.c_str());
      return true;
    }
  }
  return false;
}

// The checks every DIR file passes before it is read: listed before, or its
// backup name taken, or a folder in the backup's place.
bool DirCleaner::mayRewrite(const RewriteNames& names, const FileInfo& dir, const char* shown,
                            bool* again) {
  *again = registry_.putInPlaceAlready(dir);
  if (*again) {
    ctx_.reporter.note(options_.dryRun ? "%s: already read in this run; not read again"
                                       : "%s: already rewritten in this run; not rewritten again",
                       shown);
    return true;
  }
  if (const std::string* madeFrom = registry_.backupMadeFrom(names)) {
    ctx_.reporter.failure(options_.dryRun
                              ? "%s: its backup %s would be made from %s in this run; it "
                                "would be left as it is"
                              : "%s: its backup %s was made from %s in this run; left as "
                                "it is",
                          shown, shownName(names.backup).c_str(), madeFrom->c_str());
    return false;
  }
  FileInfo olderBackup;
  if (presenceOf(ctx_.platform, names.backup.c_str(), &olderBackup) == Presence::kPresent) {
    if (olderBackup.kind == FileInfo::kDirectory) {
      ctx_.reporter.systemError(shownName(names.backup).c_str(), EISDIR);
      return false;
    }
    const RunRegistry::MadeBackup* same = registry_.sameBackupAs(names, olderBackup);
    if (same) {
      ctx_.reporter.failure("%s: its backup %s was made from %s in this run; left as it is", shown,
                            shownName(names.backup).c_str(), same->shown.c_str());
      return false;
    }
  }
  return true;
}

// What every DIR file goes through before it is read: its lock (a dry run
// takes none), the checks of mayRewrite(), and what an interrupted run
// left beside it. False, said, when the DIR file is to be left as it is.
bool DirCleaner::takeInHand(const RewriteNames& names, const char* path, LockedDirFile& dir,
                            bool* again, bool* finished) {
  if (!dir.acquire(!options_.dryRun)) return false;
  if (isAList(dir.info(), path)) return false;
  if (!mayRewrite(names, dir.info(), path, again) ||
      !clearLeftovers(ctx_, names, path, options_.dryRun, options_.log, finished) ||
      (!options_.dryRun && !dir.reopenUnderTheDirName())) {
    ctx_.reporter.warning(options_.dryRun ? "%s: would be left unchanged" : "%s: left unchanged",
                          path);
    return false;
  }
  return true;
}

bool DirCleaner::rewrite(const RewriteNames& names, const char* path) {
  LockedDirFile dir(ctx_, names, path, wait_);
  bool again = false;
  bool finished = false;
  if (!takeInHand(names, path, dir, &again, &finished)) return false;
  if (again) return true;
  if (finished) {
    registry_.putInPlace(dir.info());
    registry_.madeBackup(names, path);
    recordFinished(names, path);
    return true;
  }
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (attempt > 1) {
      ctx_.reporter.note("%s: changed while it was read; reading it again", path);
      if (!dir.acquire()) return false;
    }
    const Attempt result = rewriteOnce(names, dir, path);
    if (result != Attempt::kReplaced) endAttempt();
    switch (result) {
      case Attempt::kReplaced:
        registry_.madeBackup(names, path);
        return true;
      case Attempt::kNothingRemoved:
        // A file that loses nothing keeps its bytes, its time stamps and
        // its older backup: a second run with the same list changes
        // nothing.
        return true;
      case Attempt::kFailed:
        ctx_.reporter.warning("%s: left unchanged", path);
        return false;
      case Attempt::kStranded:
        stranded_ = true;
        return false;
      case Attempt::kChanged:
        break;
    }
  }
  ctx_.reporter.failure("%s: changed each time it was read; left as it is", path);
  return false;
}

// A dry run: the DIR file is read and filtered as in a real run, with
// every message a real run would print about it, into no file at all; what
// a real run would do beside the filtering is said in the conditional.
bool DirCleaner::readThrough(const RewriteNames& names, const char* path) {
  LockedDirFile dir(ctx_, names, path, wait_);
  bool again = false;
  bool finished = false;
  if (!takeInHand(names, path, dir, &again, &finished)) return false;
  if (again) return true;
  if (!finished) {
    if (options_.beforeWalk && !options_.beforeWalk(path, dir.file())) {
      ctx_.reporter.warning("%s: would be left unchanged", path);
      return false;
    }
    RemovalCount removed(nullptr);
    FileSource in(dir.file());
    LineBuffer buffer(in, nullptr);
    if (!filterRest(buffer, &removed)) {
      reportFilterFailure(path);
      ctx_.reporter.warning("%s: would be left unchanged", path);
      return false;
    }
    if (removed.count == 0) {
      ctx_.reporter.note("%s: nothing would be removed; it would be left as it is", path);
      return true;
    }
    FileInfo olderBackup;
    if (presenceOf(ctx_.platform, names.backup.c_str(), &olderBackup) == Presence::kPresent)
      ctx_.reporter.note("%s would be replaced", shownName(names.backup).c_str());
  }
  registry_.putInPlace(dir.info());
  registry_.madeBackup(names, path);
  return true;
}

DirCleaner::Attempt DirCleaner::rewriteOnce(const RewriteNames& names, LockedDirFile& dir,
                                            const char* shown) {
  const FileInfo before = dir.info();
  if (!dir.file().seek(0)) {
    ctx_.reporter.systemError(shown, errno);
    return Attempt::kFailed;
  }
  if (options_.beforeWalk && !options_.beforeWalk(shown, dir.file())) return Attempt::kFailed;
  // The file is read, saying nothing and writing nothing, up to its first
  // entry that goes; one that loses none is never touched.
  failureReason_.clear();
  RewriteLog* log = options_.log;
  // The old file's checksum is taken as it is read, for the journal.
  Checksum oldSum;
  FileSource in(dir.file());
  LineBuffer buffer(in, nullptr);
  longLine_ = buffer.lineTooLong();
  if (log) buffer.hashInput(&oldSum);
  const bool found = !buffer.lineTooLong() && findEntryToRemove(set_, buffer);
  if (!found) {
    bool ok = filter_.walkedWhole(buffer);
    longLine_ = buffer.lineTooLong();
    if (!ok) fail(filter_.failureReason());
    if (set_.takeLookupFailure() && ok) ok = fail("the remove list could not be read back");
    if (ok) return Attempt::kNothingRemoved;
    reportFilterFailure(shown);
    return Attempt::kFailed;
  }
  NewDirFile fresh(ctx_, names.newFile, names.folder);
  if (!startNewFile(names, shown, before, fresh)) return Attempt::kFailed;
  // Everything before that entry is kept as it is: it is copied whole, and
  // the walk goes on from the entry with the new file as its output. The
  // new file's checksum starts as the old one's stands there.
  const int64_t kept = buffer.lineOffset();
  buffer.settleInputChecksum();
  Checksum newSum = oldSum;
  bool ok = copyPrefix(dir.file(), fresh.file(), kept) && dir.file().seek(buffer.readOffset());
  FileSink out(fresh.file());
  if (!ok) {
    fail(errorText(errno));
  } else {
    buffer.startOutput(&out, kept, log ? &newSum : nullptr);
    RemovalCount removed(log);
    ok = filterRest(buffer, &removed, true);
  }
  return putInPlace(names, dir, fresh, shown, ok, oldSum.value(), newSum.value());
}

// Makes the new file, and has the journal know the attempt before the file
// has a name a later run could find: made without a name, the file gets
// one only once the journal holds its identity (see putInPlace); made
// under its name, the record of the attempt is on disk before, and its
// identity right after. (A run killed between those two leaves a file the
// next run does not take for its own: it reports it.)
bool DirCleaner::startNewFile(const RewriteNames& names, const char* shown, const FileInfo& old,
                              NewDirFile& fresh) {
  const bool unnamed = fresh.createUnnamed();
  if (!unnamed && errno != ENOSYS) {
    ctx_.reporter.systemError(shownName(names.newFile).c_str(), errno);
    return false;
  }
  RewriteLog* log = options_.log;
  if (log && !log->intent(names, shown, old, !unnamed)) {
    reportJournalFailure(shown);
    return false;
  }
  if (unnamed) return true;
  if (!fresh.createNamed()) {
    ctx_.reporter.systemError(shownName(names.newFile).c_str(), errno);
    return false;
  }
  FileInfo made;
  if (log && (!fresh.file().info(&made) || !log->made(made))) {
    reportJournalFailure(shown);
    return false;
  }
  return true;
}

// The end of every attempt, a rewrite's or an undo's: the new file counts
// only once it is on stable storage, with the old file's owner and
// permissions, so the board can go on using it; then it takes the DIR
// name, unless the DIR file changed meanwhile.
DirCleaner::Attempt DirCleaner::putInPlace(const RewriteNames& names, LockedDirFile& dir,
                                           NewDirFile& fresh, const char* shown, bool ok,
                                           uint64_t oldSum, uint64_t newSum) {
  const FileInfo before = dir.info();
  // A new file that would lose the owner or the access rules of the old
  // one would lock the board (or someone else) out of the DIR file.
  Platform::AttributeCopy kept;
  if (ok && !fresh.file().copyAttributesFrom(dir.file(), before, &kept))
    ok = fail(errorText(errno));
  if (ok && !options_.allowOwnerChange && (!kept.ownerKept || !kept.aclKept)) {
    if (!kept.ownerKept)
      ctx_.reporter.failure(
          "%s: the new file cannot keep the owner (user %u, group %u) of the old one "
          "(%s); --allow-owner-change permits it",
          shown, before.owner, before.group, errorText(kept.ownerError));
    if (!kept.aclKept)
      ctx_.reporter.failure(
          "%s: the new file cannot keep the ACL of the old one (%s); "
          "--allow-owner-change permits it",
          shown, errorText(kept.aclError));
    return Attempt::kFailed;
  }
  if (ok && !fresh.file().sync()) ok = fail(errorText(errno));
  FileInfo made;
  if (ok && !fresh.file().info(&made)) ok = fail(errorText(errno));
  // Locked before it takes the DIR name, and until the old file is the
  // backup: a second run that finds it under the name waits until this one
  // is done with the old file's working name. No other run can know the
  // file yet, so a lock that comes back busy tells of no other run (only
  // of a lock that tells files apart less well than their names do): the
  // rewrite goes on without it, as on a file system without locks. A lock
  // call that fails outright is an error of the new file like any other:
  // the rewrite stops there, and the DIR file stays as it is.
  if (ok && fresh.file().lock(fresh.lockSlot()) == Platform::kLockFailed)
    ok = fail(errorText(errno));
  if (!ok) {
    reportFilterFailure(shown);
    return Attempt::kFailed;
  }

  // A writer that holds the file open (an upload in progress) would go on
  // writing to the old file once it is the backup: the file is not
  // replaced while one does, and a writer that opens it from here on is
  // noticed.
  if (!dir.leaseAgainstWriters()) return Attempt::kFailed;

  // Did the DIR file change while it was read (an upload appended), or
  // another file take its name?
  FileInfo now;
  FileInfo named;
  if (!dir.file().info(&now)) {
    ctx_.reporter.systemError(shown, errno);
    return Attempt::kFailed;
  }
  if (!ctx_.platform.pathInfo(names.file.c_str(), true, &named)) {
    if (errno != ENOENT) {
      ctx_.reporter.systemError(shown, errno);
      return Attempt::kFailed;
    }
    return Attempt::kChanged;
  }
  if (!now.unchangedSince(before) || !named.sameFile(before)) return Attempt::kChanged;
  if (!flushOldFile(dir, shown)) return Attempt::kFailed;

  // What the journal must hold before the file is replaced.
  RewriteLog* log = options_.log;
  if (log && !log->newFile(made, newSum, before, oldSum)) {
    reportJournalFailure(shown);
    return Attempt::kFailed;
  }
  if (!kept.ownerKept)
    ctx_.reporter.warning(
        "%s: the new file belongs to user %u, group %u, not to user %u, group %u as "
        "the old one did; only root can keep the owner",
        shown, made.owner, made.group, before.owner, before.group);
  if (!kept.aclKept)
    ctx_.reporter.warning("%s: the ACL of the old file was not kept (%s)", shown,
                          errorText(kept.aclError));
  if (kept.listError != 0)
    ctx_.reporter.warning("%s: extended attributes not kept (%s)", shown,
                          errorText(kept.listError));
  for (const Platform::AttributeCopy::Lost& lost : kept.lost)
    ctx_.reporter.warning("%s: extended attribute %s not kept (%s)", shown, lost.name.c_str(),
                          errorText(lost.error));
  switch (replaceDirFile(ctx_, names, dir, before, fresh, shown)) {
    case Replacement::kDone:
      // Listed again under another name (a link), either file is this one.
      registry_.putInPlace(before);
      registry_.putInPlace(made);
      // The new record is on disk: --undo takes the file the run put in
      // place as done whether or not this record follows it.
      if (log && !log->done(made, newSum, before, oldSum))
        ctx_.reporter.failure(
            "%s: rewritten, but the journal cannot say so (%s); --undo will restore "
            "it all the same",
            shown, errorText(errno));
      return Attempt::kReplaced;
    case Replacement::kFailed:
      return Attempt::kFailed;
    case Replacement::kStranded:
      return Attempt::kStranded;
    case Replacement::kChanged:
      break;
  }
  return Attempt::kChanged;
}

// The old file becomes the backup, and the journal tells an undo that it
// holds what was read: the board may have written the last of it without
// a flush, and a power cut would then leave the backup without it (or
// with zeros in its place). Where this user may not write the file, and
// so cannot flush it (Windows), that is said and the rewrite goes on.
bool DirCleaner::flushOldFile(LockedDirFile& dir, const char* shown) {
  if (dir.file().syncData()) return true;
  if (errno == EACCES) {
    ctx_.reporter.warning(
        "%s: may not be written by this user, so what was last written to it cannot be "
        "flushed to disk; a power cut may take it from the backup",
        shown);
    return true;
  }
  ctx_.reporter.systemError(shown, errno);
  return false;
}

// A rewrite that a killed run left half-done and this run finished is this
// run's to undo: the journal gets it as this run's own, the DIR file as
// the new file and the backup as the old one, as they are now.
void DirCleaner::recordFinished(const RewriteNames& names, const char* shown) {
  RewriteLog* log = options_.log;
  if (!log) return;
  FileInfo made;
  FileInfo backup;
  Checksum madeSum;
  Checksum backupSum;
  bool ok = ctx_.platform.pathInfo(names.file.c_str(), true, &made) &&
            ctx_.platform.pathInfo(names.backup.c_str(), false, &backup);
  for (const auto& file : {std::make_pair(&names.file, &madeSum),
                           std::make_pair(&names.backup, &backupSum)}) {
    if (!ok) break;
    File in = File::openRead(ctx_.platform, file.first->c_str());
    ok = in.isOpen() && copyBytes(in, nullptr, -1, file.second) >= 0;
  }
  const bool recorded = ok && log->intent(names, shown, backup, false) &&
                        log->newFile(made, madeSum.value(), backup, backupSum.value());
  if (recorded && log->done(made, madeSum.value(), backup, backupSum.value())) return;
  endAttempt();
  if (recorded)
    ctx_.reporter.warning(
        "%s: the journal cannot record the rewrite finished here (%s); --undo will restore "
        "it all the same",
        shown, errorText(errno));
  else
    ctx_.reporter.warning(
        "%s: the journal cannot record the rewrite finished here (%s); --undo "
        "will leave it as it is",
        shown, errorText(errno));
}

bool DirCleaner::fail(const std::string& reason) {
  failureReason_ = reason;
  return false;
}

// Copies the first `count` bytes of `in` to `out` as they are: by the
// system where it can, else by reading and writing.
bool DirCleaner::copyPrefix(File& in, File& out, int64_t count) {
  if (count == 0) return true;
  int64_t copied = in.copyRangeTo(0, out, count);
  if (copied < 0 && errno == ENOSYS && in.seek(0)) copied = copyBytes(in, &out, count, nullptr);
  if (copied < 0) return false;
  if (copied != count) {
    errno = EIO;  // the file was cut short while it was read
    return false;
  }
  out.startWriteback(0, count);
  return true;
}

// What an attempt made is gone by the time it returns; its end goes to the
// journal after that. A journal that cannot take it has failed the attempt
// already, or fails the run's end, which says the same.
void DirCleaner::endAttempt() {
  const int error = errno;  // the attempt's own, for its message
  if (options_.log) options_.log->ended();
  errno = error;
}

void DirCleaner::reportJournalFailure(const char* shown) {
  ctx_.reporter.failureReason(
      shown, (std::string("the journal cannot be written: ") + errorText(errno)).c_str());
}

bool DirCleaner::filterRest(LineBuffer& buffer, RemovalListener* listener, bool atListedEntry) {
  FilterCount counted(listener, &filtered_);
  Announcer announced(ctx_.reporter, &counted);
  const bool ok = filter_.filterRest(buffer, &announced, atListedEntry);
  longLine_ = buffer.lineTooLong();
  if (!ok) fail(filter_.failureReason());
  return ok;
}

// Why the filter failed, under the path as listed; a line too long to be
// a DIR-file line is first told in the program's traditional words.
void DirCleaner::reportFilterFailure(const char* shown) {
  if (longLine_) ctx_.reporter.failureText("Unexpected condition: no EOL and not at EOF.\n");
  ctx_.reporter.failureReason(shown, failureReason_.c_str());
}
