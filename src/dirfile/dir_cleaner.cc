#include "dirfile/dir_cleaner.h"

#include <cerrno>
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
#include "platform/host_path.h"
#include "platform/platform.h"
#include "platform/sys_error.h"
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

// Counts into `count` the entries a filter removes, for the run's summary,
// and passes each on to `next`.
class FilterCount : public RemovalListener {
 public:
  FilterCount(RemovalListener* next, uint64_t* count) : next_(next), count_(count) {}
  void removed(const char* name) override {
    ++*count_;
    if (next_) next_->removed(name);
  }

 private:
  RemovalListener* next_;
  uint64_t* count_;
};

// Copies the first `count` bytes of `in` to `out` as they are: by the
// system where it can, else by reading and writing.
Status copyPrefix(File& in, File& out, int64_t count) {
  if (count == 0) return Status::ok();
  Result<int64_t> copied = in.copyRangeTo(0, out, count);
  if (!copied) {
    if (!copied.error().is(ENOSYS)) return copied.status();
    const Status rewound = in.seek(0);
    if (!rewound) return rewound;
    copied = copyBytes(in, &out, count, nullptr);
    if (!copied) return copied.status();
  }
  // The file was cut short while it was read.
  if (copied.value() != count) return Status::failure(EIO);
  out.startWriteback(0, count);
  return Status::ok();
}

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
  const size_t known = registry_.rewrittenCount();
  const Worked worked = options_.dryRun ? readThrough(names, path) : rewrite(names, path);
  // A file this call put in place (or, in a dry run, would) is new among
  // the rewritten ones, and its filter took entries out; one an
  // interrupted run had put in place already was never filtered here.
  if (worked.done && registry_.rewrittenCount() > known && worked.taken > 0) {
    ++registry_.counts().rewritten;
    registry_.counts().entries += worked.taken;
  }
  // Said after the break message: the sysop learns which file the break
  // caught, and that it is as it was.
  if (!worked.done && !worked.stranded && ctx_.platform.breakPending()) registry_.interrupted(path);
  return worked.done;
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
  const Status listed = ctx_.platform.listFolder(folder.c_str(), &names);
  if (!listed) {
    const SysError error = listed.error();
    if (error.is(ENOENT)) return true;  // opening the DIR file says it
    ctx_.reporter.systemError(shownName(folder).c_str(), error.code());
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
    ctx_.reporter.failure("%s: %s in %s are each its backup to DOS; remove all but one; left "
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
  *again = registry_.rewritten(dir);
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
      !clearLeftovers(steps(), names, path, options_.dryRun, options_.log, finished) ||
      (!options_.dryRun && !dir.reopenUnderTheDirName())) {
    ctx_.reporter.warning(options_.dryRun ? "%s: would be left unchanged" : "%s: left unchanged",
                          path);
    return false;
  }
  return true;
}

DirCleaner::Worked DirCleaner::rewrite(const RewriteNames& names, const char* path) {
  using Outcome = Attempt::Outcome;
  Worked worked;
  LockedDirFile dir(steps(), names, path, wait_);
  bool again = false;
  bool finished = false;
  if (!takeInHand(names, path, dir, &again, &finished)) return worked;
  if (again || finished) {
    if (finished) {
      registry_.markRewritten(dir.info());
      registry_.madeBackup(names, path);
      recordFinished(names, path);
    }
    worked.done = true;
    return worked;
  }
  for (int tries = 1; tries <= kMaxAttempts; ++tries) {
    if (tries > 1) {
      ctx_.reporter.note("%s: changed while it was read; reading it again", path);
      if (!dir.acquire()) return worked;
    }
    Attempt attempt;
    {
      NewDirFile fresh(steps(), names.newFile, names.folder);
      attempt = rewriteOnce(names, dir, fresh, path);
      // Said while what the attempt made is still there: the new file
      // goes (and says so when it cannot) only after.
      said_.sayAttempt(attempt, path);
    }
    if (attempt.outcome != Outcome::kReplaced) endAttempt(options_.log);
    worked.taken = attempt.taken;
    switch (attempt.outcome) {
      case Outcome::kReplaced:
        // Listed again under another name (a link), either file is this one.
        registry_.markRewritten(attempt.old);
        registry_.markRewritten(attempt.made);
        registry_.madeBackup(names, path);
        worked.done = true;
        return worked;
      case Outcome::kNothingRemoved:
        // A file that loses nothing keeps its bytes, its time stamps and
        // its older backup: a second run with the same list changes
        // nothing.
        worked.done = true;
        return worked;
      case Outcome::kFailed:
        ctx_.reporter.warning("%s: left unchanged", path);
        return worked;
      case Outcome::kStranded:
        worked.stranded = true;
        return worked;
      case Outcome::kChanged:
        break;
    }
  }
  ctx_.reporter.failure("%s: changed each time it was read; left as it is", path);
  return worked;
}

// A dry run: the DIR file is read and filtered as in a real run, with
// every message a real run would print about it, into no file at all; what
// a real run would do beside the filtering is said in the conditional.
DirCleaner::Worked DirCleaner::readThrough(const RewriteNames& names, const char* path) {
  Worked worked;
  LockedDirFile dir(steps(), names, path, wait_);
  bool again = false;
  bool finished = false;
  if (!takeInHand(names, path, dir, &again, &finished)) return worked;
  if (again) {
    worked.done = true;
    return worked;
  }
  if (!finished) {
    if (options_.beforeWalk && !options_.beforeWalk(path, dir.file())) {
      ctx_.reporter.warning("%s: would be left unchanged", path);
      return worked;
    }
    DirFilter filter(set_, options_.removal);
    FileSource in(dir.file());
    LineBuffer buffer(in, nullptr);
    Attempt walk;
    if (!filterRest(filter, buffer, nullptr, false, &walk)) {
      said_.sayAttempt(walk, path);
      ctx_.reporter.warning("%s: would be left unchanged", path);
      return worked;
    }
    worked.taken = walk.taken;
    if (walk.taken == 0) {
      ctx_.reporter.note("%s: nothing would be removed; it would be left as it is", path);
      worked.done = true;
      return worked;
    }
    FileInfo olderBackup;
    if (presenceOf(ctx_.platform, names.backup.c_str(), &olderBackup) == Presence::kPresent)
      ctx_.reporter.note("%s would be replaced", shownName(names.backup).c_str());
  }
  registry_.markRewritten(dir.info());
  registry_.madeBackup(names, path);
  worked.done = true;
  return worked;
}

// One read of the DIR file and, when it loses an entry, the new file made
// from it and put in place.
Attempt DirCleaner::rewriteOnce(const RewriteNames& names, LockedDirFile& dir, NewDirFile& fresh,
                                const char* shown) {
  using Outcome = Attempt::Outcome;
  const FileInfo before = dir.info();
  const Status rewound = dir.file().seek(0);
  if (!rewound) {
    const SysError error = rewound.error();
    ctx_.reporter.systemError(shown, error.code());
    return Attempt::ended(Outcome::kFailed);
  }
  if (options_.beforeWalk && !options_.beforeWalk(shown, dir.file()))
    return Attempt::ended(Outcome::kFailed);
  // The file is read, saying nothing and writing nothing, up to its first
  // entry that goes; one that loses none is never touched.
  RewriteLog* log = options_.log;
  DirFilter filter(set_, options_.removal);
  // The old file's checksum is taken as it is read, for the journal.
  Checksum oldSum;
  FileSource in(dir.file());
  LineBuffer buffer(in, nullptr);
  Attempt walk;
  if (log) buffer.hashInput(&oldSum);
  const bool found = !buffer.lineTooLong() && findEntryToRemove(set_, buffer);
  if (!found) {
    bool ok = filter.walkedWhole(buffer);
    walk.longLine = buffer.lineTooLong();
    if (!ok) walk.reason = filter.failureReason();
    if (set_.takeLookupFailure() && ok) {
      ok = false;
      walk.reason = "the remove list could not be read back";
    }
    if (ok) walk.outcome = Outcome::kNothingRemoved;
    return walk;
  }
  if (!startNewFile(steps(), names, shown, before, fresh, log)) return walk;
  // Everything before that entry is kept as it is: it is copied whole, and
  // the walk goes on from the entry with the new file as its output. The
  // new file's checksum starts as the old one's stands there.
  const int64_t kept = buffer.lineOffset();
  buffer.settleInputChecksum();
  Checksum newSum = oldSum;
  const Status copied = copyPrefix(dir.file(), fresh.file(), kept);
  Status sought;
  if (copied) sought = dir.file().seek(buffer.readOffset());
  FileSink out(fresh.file());
  if (!copied || !sought) {
    walk.reason = (copied ? sought : copied).error().text();
    return walk;
  }
  buffer.startOutput(&out, kept, log ? &newSum : nullptr);
  RemovalCount removed(log);
  if (!filterRest(filter, buffer, &removed, true, &walk)) return walk;
  Attempt placed = putInPlace(steps(), names, dir, fresh, shown, options_.allowOwnerChange, log,
                              oldSum.value(), newSum.value());
  placed.taken = walk.taken;
  placed.longLine = walk.longLine;
  return placed;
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
  // Why the record could not be made, once something failed.
  SysError error;
  Status looked = ctx_.platform.pathInfo(names.file.c_str(), true, &made);
  if (looked) looked = ctx_.platform.pathInfo(names.backup.c_str(), false, &backup);
  bool ok = looked;
  if (!ok) error = looked.error();
  for (const auto& file :
       {std::make_pair(&names.file, &madeSum), std::make_pair(&names.backup, &backupSum)}) {
    if (!ok) break;
    File in = File::openRead(ctx_.platform, file.first->c_str());
    if (!in) {
      ok = false;
      error = in.error();
      break;
    }
    const Result<int64_t> read = copyBytes(in, nullptr, -1, file.second);
    ok = read.ok();
    if (!ok) error = read.error();
  }
  Status record = ok ? log->intent(names, shown, backup, false) : Status::ok();
  if (ok && record) record = log->newFile(made, madeSum.value(), backup, backupSum.value());
  if (ok && !record) error = record.error();
  const bool recorded = ok && record;
  if (recorded) {
    const Status done = log->done(made, madeSum.value(), backup, backupSum.value());
    if (done) return;
    error = done.error();
  }
  endAttempt(log);
  if (recorded)
    ctx_.reporter.warning(
        "%s: the journal cannot record the rewrite finished here (%s); --undo will restore "
        "it all the same",
        shown, error.text());
  else
    ctx_.reporter.warning("%s: the journal cannot record the rewrite finished here (%s); --undo "
                          "will leave it as it is",
                          shown, error.text());
}

bool DirCleaner::filterRest(DirFilter& filter, LineBuffer& buffer, RemovalListener* listener,
                            bool atListedEntry, Attempt* attempt) {
  FilterCount counted(listener, &attempt->taken);
  Announcer announced(ctx_.reporter, &counted);
  const bool ok = filter.filterRest(buffer, &announced, atListedEntry);
  attempt->longLine = buffer.lineTooLong();
  if (!ok) attempt->reason = filter.failureReason();
  return ok;
}
