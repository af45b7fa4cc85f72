// Undoing a rewrite: the DIR file gets its backup's bytes back, followed by
// whatever the board appended since the rewrite, through the same safe
// replacement a rewrite uses. Only a DIR file and a backup that are still
// the very files the rewrite left (same identity, same bytes where the
// rewrite wrote them) are trusted; anything else is left as it is.
#include <errno.h>

#include <memory>

#include "report/reporter.h"
#include "platform/file.h"
#include "text/checksum.h"
#include "dirfile/dir_cleaner.h"
#include "dirfile/file_copy.h"
#include "dirfile/safe_rewrite.h"
#include "dirfile/locked_dir_file.h"
#include "dirfile/new_dir_file.h"
#include "dirfile/rewrite_log.h"
#include "platform/console_break.h"
#include "platform/platform.h"
#include "report/shown_text.h"

namespace {

const char kEdited[] = "edited since the run";
const char kBackupReplaced[] = "its backup was replaced since";

// Whether the open file begins with `size` bytes of checksum `sum`.
bool beginsWith(File& file, uint64_t size, uint64_t sum) {
  Checksum read;
  return file.seek(0) &&
         copyBytes(file, nullptr, static_cast<int64_t>(size), &read) ==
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
  if (backup.numbered) return backup.device == undo.backupDevice && backup.inode == undo.backupInode;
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

DirCleaner::UndoOutcome DirCleaner::refuse(const char* shown, const char* why) {
  ctx_.reporter.failure(
      options_.dryRun ? "%s: %s; it would be left as it is" : "%s: %s; left as it is", shown, why);
  return UndoOutcome::kRefused;
}

DirCleaner::UndoOutcome DirCleaner::undoRewrite(const UndoFile& undo) {
  stranded_ = false;
  const UndoOutcome outcome = undoFile(undo);
  CleanerCounts& counts = registry_.counts();
  ++counts.files;
  if (outcome == UndoOutcome::kRestored) {
    ++counts.rewritten;
    counts.entries += undo.names.size();
  } else if (outcome == UndoOutcome::kRefused || outcome == UndoOutcome::kFailed) {
    counts.failed.push_back(undo.shown);
  }
  if (outcome == UndoOutcome::kFailed && !stranded_ && breakPending())
    registry_.interrupted(undo.shown);
  return outcome;
}

DirCleaner::UndoOutcome DirCleaner::undoFile(const UndoFile& undo) {
  const char* shown = undo.shown.c_str();
  ctx_.reporter.progress(Progress::kProcessing, shown);
  const RewriteNames names(undo.file, undo.backup);
  // The run wrote the file under the name its path led to, never to a
  // link. No try could change what is there now: it is said once.
  FileInfo named;
  if (!ctx_.platform.pathInfo(names.file.c_str(), false, &named)) {
    FileInfo old;
    if (errno == ENOENT && !ctx_.platform.pathInfo(names.oldFile.c_str(), false, &old) &&
        errno == ENOENT)
      return refuse(shown, "not there any more: renamed or removed since the run");
  } else if (named.kind == FileInfo::kLink) {
    return refuse(shown, "replaced by a link since the run");
  }
  LockedDirFile dir(ctx_, names, shown, wait_);
  if (!dir.acquire(!options_.dryRun)) return UndoOutcome::kFailed;
  // An undo killed in the middle may have left working files, or may have
  // put the file in place already.
  bool finished = false;
  if (!clearLeftovers(ctx_, names, shown, options_.dryRun, options_.log, &finished) ||
      (!options_.dryRun && !dir.reopenUnderTheDirName())) {
    ctx_.reporter.warning(options_.dryRun ? "%s: would be left unchanged" : "%s: left unchanged",
                          shown);
    return UndoOutcome::kFailed;
  }
  if (isTheFileAnUndoMade(dir, undo)) {
    ctx_.reporter.note("%s: restored already", shown);
    return UndoOutcome::kAlreadyRestored;
  }
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (attempt > 1) {
      ctx_.reporter.note("%s: changed while it was read; reading it again", shown);
      if (!dir.acquire()) return UndoOutcome::kFailed;
    }
    FileInfo backup;
    const bool backupIsTheOldFile =
        ctx_.platform.pathInfo(names.backup.c_str(), false, &backup) &&
        isTheOldFileTheRunKept(ctx_.platform, names.backup, backup, undo);
    if (!isTheFileTheRunMade(dir, undo)) {
      // A run killed before it could say it was done may never have put
      // the file in place; then the old file never became the backup.
      if (!undo.confirmed && !backupIsTheOldFile && attempt == 1) {
        ctx_.reporter.note("%s: the run did not get to rewrite it; left as it is", shown);
        return UndoOutcome::kAlreadyRestored;
      }
      return refuse(shown, kEdited);
    }
    if (!backupIsTheOldFile || static_cast<uint64_t>(backup.size) != undo.backupSize)
      return refuse(shown, kBackupReplaced);
    refusal_ = nullptr;
    const Attempt result = undoOnce(names, dir, undo);
    if (result != Attempt::kReplaced && !options_.dryRun) endAttempt();
    switch (result) {
      case Attempt::kReplaced:
        return UndoOutcome::kRestored;
      case Attempt::kNothingRemoved:  // not an outcome of an undo
      case Attempt::kFailed:
        if (refusal_) return refuse(shown, refusal_);
        ctx_.reporter.warning("%s: left unchanged", shown);
        return UndoOutcome::kFailed;
      case Attempt::kStranded:
        stranded_ = true;
        return UndoOutcome::kFailed;
      case Attempt::kChanged:
        break;
    }
  }
  ctx_.reporter.failure("%s: changed each time it was read; left as it is", shown);
  return UndoOutcome::kFailed;
}

DirCleaner::Attempt DirCleaner::undoOnce(const RewriteNames& names, LockedDirFile& dir,
                                         const UndoFile& undo) {
  const char* shown = undo.shown.c_str();
  File backup = File::openRead(ctx_.platform, names.backup.c_str());
  if (!backup) {
    ctx_.reporter.systemError(shownName(names.backup).c_str(), errno);
    return Attempt::kFailed;
  }
  RewriteLog* log = options_.dryRun ? nullptr : options_.log;
  std::unique_ptr<NewDirFile> fresh;
  File* out = nullptr;
  if (!options_.dryRun) {
    fresh.reset(new NewDirFile(ctx_, names.newFile, names.folder));
    if (!startNewFile(names, shown, dir.info(), *fresh)) return Attempt::kFailed;
    out = &fresh->file();
  }
  // The backup's bytes first, then what follows the bytes the run wrote.
  Checksum backupSum;
  Checksum dirPrefixSum;
  Checksum dirSum;
  Checksum madeSum;
  const int64_t backupBytes = copyBytes(backup, out, -1, &backupSum, &madeSum);
  if (backupBytes < 0) {
    ctx_.reporter.systemError(shownName(names.backup).c_str(), errno);
    return Attempt::kFailed;
  }
  if (static_cast<uint64_t>(backupBytes) != undo.backupSize ||
      backupSum.value() != undo.backupSum) {
    refusal_ = kBackupReplaced;
    return Attempt::kFailed;
  }
  if (!dir.file().seek(0)) {
    ctx_.reporter.systemError(shown, errno);
    return Attempt::kFailed;
  }
  const int64_t prefix = copyBytes(dir.file(), nullptr, static_cast<int64_t>(undo.newSize),
                                   &dirPrefixSum, &dirSum);
  if (prefix < 0 || copyBytes(dir.file(), out, -1, &dirSum, &madeSum) < 0) {
    ctx_.reporter.systemError(out ? shownName(names.newFile).c_str() : shown, errno);
    return Attempt::kFailed;
  }
  if (static_cast<uint64_t>(prefix) != undo.newSize || dirPrefixSum.value() != undo.newSum) {
    refusal_ = kEdited;
    return Attempt::kFailed;
  }
  if (log)
    for (const std::string& name : undo.names) log->removed(name.c_str());
  // Said once, for the try that puts the file in place.
  auto sayRestored = [&] {
    for (const std::string& name : undo.names)
      ctx_.reporter.progress(Progress::kRestoring, name.c_str());
  };
  if (options_.dryRun) {
    sayRestored();
    ctx_.reporter.note("%s: would get back what the run took out", shown);
    return Attempt::kReplaced;
  }
  // Windows replaces no file that is open, and the backup is replaced next.
  backup.close();
  const Attempt attempt =
      putInPlace(names, dir, *fresh, shown, true, dirSum.value(), madeSum.value());
  if (attempt == Attempt::kReplaced) sayRestored();
  return attempt;
}
