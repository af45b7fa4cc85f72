#include "dirfile/undo_rewrite.h"

#include <cerrno>

#include <memory>

#include "report/reporter.h"
#include "platform/file.h"
#include "text/checksum.h"
#include "dirfile/file_copy.h"
#include "dirfile/safe_rewrite.h"
#include "dirfile/locked_dir_file.h"
#include "dirfile/new_dir_file.h"
#include "dirfile/rewrite_log.h"
#include "platform/platform.h"
#include "platform/sys_error.h"
#include "report/shown_text.h"

namespace {

const char kEdited[] = "edited since the run";
const char kBackupReplaced[] = "its backup was replaced since";

// Whether the open file begins with `size` bytes of checksum `sum`.
bool beginsWith(File& file, uint64_t size, uint64_t sum) {
  Checksum read;
  return file.seek(0) &&
         copyBytes(file, nullptr, static_cast<int64_t>(size), &read).value() ==
             static_cast<int64_t>(size) &&
         read.value() == sum;
}

// Where the volume keeps no file numbers (FileInfo::numbered), a number
// tells nothing, and the files are known by their bytes alone.
bool isTheFileTheRunMade(LockedDirFile& dir, const UndoFile& undo) {
  const FileInfo& now = dir.info();
  if (static_cast<uint64_t>(now.size) < undo.newSize) return false;
  if (now.numbered) return now.device == undo.newDevice && now.inode == undo.newInode;
  return beginsWith(dir.file(), undo.newSize, undo.newSum);
}

// Whether the file at `path`, which `backup` describes, is the old file the
// run made the backup.
bool isTheOldFileTheRunKept(Platform& platform, const std::string& path, const FileInfo& backup,
                            const UndoFile& undo) {
  if (backup.kind != FileInfo::kRegular) return false;
  if (backup.numbered)
    return backup.device == undo.backupDevice && backup.inode == undo.backupInode;
  if (static_cast<uint64_t>(backup.size) != undo.backupSize) return false;
  File in = File::openRead(platform, path.c_str());
  return in && beginsWith(in, undo.backupSize, undo.backupSum);
}

// The file an earlier, interrupted undo made: its identity, and its first
// bytes as that undo wrote them (a number the file system gave a file
// since may be given again).
bool isTheFileAnUndoMade(LockedDirFile& dir, const UndoFile& undo) {
  const FileInfo& now = dir.info();
  if (undo.restoredInode == 0 || static_cast<uint64_t>(now.size) < undo.restoredSize ||
      (now.numbered && (now.device != undo.restoredDevice || now.inode != undo.restoredInode)))
    return false;
  return beginsWith(dir.file(), undo.restoredSize, undo.restoredSum);
}

}  // namespace

DirRestorer::Undone DirRestorer::refuse(const char* shown, const char* why) {
  ctx_.reporter.failure(
      options_.dryRun ? "%s: %s; it would be left as it is" : "%s: %s; left as it is", shown, why);
  Undone refused;
  refused.outcome = Outcome::kRefused;
  return refused;
}

DirRestorer::Outcome DirRestorer::undoRewrite(const UndoFile& undo) {
  const Undone undone = undoFile(undo);
  CleanerCounts& counts = registry_.counts();
  ++counts.files;
  if (undone.outcome == Outcome::kRestored) {
    ++counts.rewritten;
    counts.entries += undo.names.size();
  } else if (undone.outcome == Outcome::kRefused || undone.outcome == Outcome::kFailed) {
    counts.failed.push_back(undo.shown);
  }
  if (undone.outcome == Outcome::kFailed && !undone.stranded && ctx_.platform.breakPending())
    registry_.interrupted(undo.shown);
  return undone.outcome;
}

DirRestorer::Undone DirRestorer::undoFile(const UndoFile& undo) {
  Undone undone;
  auto ended = [&](Outcome outcome) {
    undone.outcome = outcome;
    return undone;
  };
  const char* shown = undo.shown.c_str();
  ctx_.reporter.progress(Progress::kProcessing, shown);
  const RewriteNames names(undo.file, undo.backup);
  // The run wrote the file under the name its path led to, never to a
  // link. No try could change what is there now: it is said once.
  FileInfo named;
  const Status there = ctx_.platform.pathInfo(names.file.c_str(), false, &named);
  if (!there) {
    FileInfo old;
    if (there.is(ENOENT) && ctx_.platform.pathInfo(names.oldFile.c_str(), false, &old).is(ENOENT))
      return refuse(shown, "not there any more: renamed or removed since the run");
  } else if (named.kind == FileInfo::kLink) {
    return refuse(shown, "replaced by a link since the run");
  }
  LockedDirFile dir(steps(), names, shown, wait_);
  if (!dir.acquire(!options_.dryRun)) return ended(Outcome::kFailed);
  // An undo killed in the middle may have left working files, or may have
  // put the file in place already.
  bool finished = false;
  if (!clearLeftovers(steps(), names, shown, options_.dryRun, options_.log, &finished) ||
      (!options_.dryRun && !dir.reopenUnderTheDirName())) {
    ctx_.reporter.warning(options_.dryRun ? "%s: would be left unchanged" : "%s: left unchanged",
                          shown);
    return ended(Outcome::kFailed);
  }
  if (isTheFileAnUndoMade(dir, undo)) {
    ctx_.reporter.note("%s: restored already", shown);
    return ended(Outcome::kAlreadyRestored);
  }
  for (int tries = 1; tries <= kMaxAttempts; ++tries) {
    if (tries > 1) {
      ctx_.reporter.note("%s: changed while it was read; reading it again", shown);
      if (!dir.acquire()) return ended(Outcome::kFailed);
    }
    FileInfo backup;
    const bool backupIsTheOldFile =
        ctx_.platform.pathInfo(names.backup.c_str(), false, &backup) &&
        isTheOldFileTheRunKept(ctx_.platform, names.backup, backup, undo);
    if (!isTheFileTheRunMade(dir, undo)) {
      // A run killed before it could say it was done may never have put
      // the file in place; then the old file never became the backup.
      if (!undo.confirmed && !backupIsTheOldFile && tries == 1) {
        ctx_.reporter.note("%s: the run did not get to rewrite it; left as it is", shown);
        return ended(Outcome::kAlreadyRestored);
      }
      return refuse(shown, kEdited);
    }
    if (!backupIsTheOldFile || static_cast<uint64_t>(backup.size) != undo.backupSize)
      return refuse(shown, kBackupReplaced);
    Attempt attempt;
    {
      // A dry run makes no new file.
      std::unique_ptr<NewDirFile> fresh;
      if (!options_.dryRun) fresh.reset(new NewDirFile(steps(), names.newFile, names.folder));
      attempt = undoOnce(names, dir, fresh.get(), undo);
      // Said while what the attempt made is still there.
      said_.sayAttempt(attempt, shown);
    }
    if (attempt.outcome != Attempt::Outcome::kReplaced && !options_.dryRun)
      endAttempt(options_.log);
    switch (attempt.outcome) {
      case Attempt::Outcome::kReplaced:
        return ended(Outcome::kRestored);
      case Attempt::Outcome::kNothingRemoved:  // not an outcome of an undo
      case Attempt::Outcome::kFailed:
        if (attempt.refusal) return refuse(shown, attempt.refusal);
        ctx_.reporter.warning("%s: left unchanged", shown);
        return ended(Outcome::kFailed);
      case Attempt::Outcome::kStranded:
        undone.stranded = true;
        return ended(Outcome::kFailed);
      case Attempt::Outcome::kChanged:
        break;
    }
  }
  ctx_.reporter.failure("%s: changed each time it was read; left as it is", shown);
  return ended(Outcome::kFailed);
}

// One read of the backup and the DIR file into the new file `fresh` (none
// in a dry run), and the new file put in place.
Attempt DirRestorer::undoOnce(const RewriteNames& names, LockedDirFile& dir, NewDirFile* fresh,
                              const UndoFile& undo) {
  using Outcome = Attempt::Outcome;
  const char* shown = undo.shown.c_str();
  const Attempt failed;
  File backup = File::openRead(ctx_.platform, names.backup.c_str());
  if (!backup) {
    const SysError error = backup.error();
    ctx_.reporter.systemError(shownName(names.backup).c_str(), error.code());
    return failed;
  }
  RewriteLog* log = options_.dryRun ? nullptr : options_.log;
  File* out = nullptr;
  if (fresh) {
    if (!startNewFile(steps(), names, shown, dir.info(), *fresh, log)) return failed;
    out = &fresh->file();
  }
  // The backup's bytes first, then what follows the bytes the run wrote.
  Checksum backupSum;
  Checksum dirPrefixSum;
  Checksum dirSum;
  Checksum madeSum;
  const Result<int64_t> copied = copyBytes(backup, out, -1, &backupSum, &madeSum);
  if (!copied) {
    ctx_.reporter.systemError(shownName(names.backup).c_str(), copied.error().code());
    return failed;
  }
  const int64_t backupBytes = copied.value();
  Attempt refused;
  if (static_cast<uint64_t>(backupBytes) != undo.backupSize ||
      backupSum.value() != undo.backupSum) {
    refused.refusal = kBackupReplaced;
    return refused;
  }
  const Status rewound = dir.file().seek(0);
  if (!rewound) {
    const SysError error = rewound.error();
    ctx_.reporter.systemError(shown, error.code());
    return failed;
  }
  const Result<int64_t> read =
      copyBytes(dir.file(), nullptr, static_cast<int64_t>(undo.newSize), &dirPrefixSum, &dirSum);
  const Result<int64_t> rest = read ? copyBytes(dir.file(), out, -1, &dirSum, &madeSum) : read;
  if (!rest) {
    ctx_.reporter.systemError(out ? shownName(names.newFile).c_str() : shown, rest.error().code());
    return failed;
  }
  const int64_t prefix = read.value();
  if (static_cast<uint64_t>(prefix) != undo.newSize || dirPrefixSum.value() != undo.newSum) {
    refused.refusal = kEdited;
    return refused;
  }
  if (log)
    for (const std::string& name : undo.names) log->removed(name.c_str());
  // Said once, for the try that puts the file in place.
  auto sayRestored = [&] {
    for (const std::string& name : undo.names)
      ctx_.reporter.progress(Progress::kRestoring, name.c_str());
  };
  if (!fresh) {
    sayRestored();
    ctx_.reporter.note("%s: would get back what the run took out", shown);
    return Attempt::ended(Outcome::kReplaced);
  }
  // Windows replaces no file that is open, and the backup is replaced next.
  backup.close();
  const Attempt attempt = putInPlace(steps(), names, dir, *fresh, shown, options_.allowOwnerChange,
                                     options_.log, dirSum.value(), madeSum.value());
  if (attempt.outcome == Outcome::kReplaced) sayRestored();
  return attempt;
}
