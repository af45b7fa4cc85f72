#include "dirfile/dir_cleaner.h"

#include <errno.h>
#include <string.h>

#include "console/messages.h"
#include "dirfile/entry_filter.h"
#include "dirfile/leftovers.h"
#include "dirfile/line_buffer.h"
#include "dirfile/locked_dir_file.h"
#include "dirfile/new_dir_file.h"
#include "dirfile/replacement.h"
#include "dirfile/rewrite_names.h"
#include "console/error_report.h"
#include "platform/host_path.h"
#include "platform/platform.h"
#include "removeset/remove_set.h"

namespace {

// How often a DIR file that changes while it is read (the board appending
// uploads) is read again before it is left as it is.
const int kMaxAttempts = 5;

std::pair<uint64_t, uint64_t> fileId(const FileInfo& info) {
  return {info.device, info.inode};
}

// The backup's folder, resolved, and its name: two spellings of one
// folder give one key.
std::string backupKey(const RewriteNames& names) {
  std::string folder;
  if (!host().resolvePath(names.folder.c_str(), &folder)) folder = names.folder;
  return folder + "/" + hostBaseNameOf(names.backup);
}

}  // namespace

bool DirCleaner::processDirFile(const char* path) {
  printProcessing(path);
  std::string file;
  std::string backup;
  if (!findFile(path, &file, &backup)) return false;
  const RewriteNames names(file, backup);
  return options_.dryRun ? readThrough(names, path) : rewrite(names, path);
}

bool DirCleaner::findFile(const char* path, std::string* file, std::string* backup) {
  *backup = makeBackupName(path);
  if (backup->empty()) return false;
  *file = fileName(path);
  // A DOS path is looked up on the host where the sysop said its drive is;
  // the backup is named from the file found.
  if (options_.locate) {
    std::string found;
    if (!options_.locate(*file, path, &found)) return false;
    if (found != *file) {
      *file = found;
      *backup = makeBackupName(file->c_str());
      if (backup->empty()) return false;
    }
  }
  // A DIR file that is a symbolic link is rewritten where it points, with
  // its backup beside it there; the link stays as it is.
  FileInfo link;
  if (host().pathInfo(file->c_str(), false, &link) && link.kind == FileInfo::kLink) {
    if (!host().resolvePath(file->c_str(), file)) {
      printError(path);
      return false;
    }
    *backup = makeBackupName(file->c_str());
    if (backup->empty()) return false;
  }
  return true;
}

// The checks every DIR file passes before it is read: listed before, or its
// backup name taken, or a folder in the backup's place.
bool DirCleaner::mayRewrite(const RewriteNames& names, const FileInfo& dir, const char* shown,
                            bool* again) {
  *again = rewritten_.count(fileId(dir)) > 0;
  if (*again) {
    printNote(false, options_.dryRun ? "%s: already read in this run; not read again"
                                     : "%s: already rewritten in this run; not rewritten again",
              shown);
    return true;
  }
  auto made = backupsMade_.find(backupKey(names));
  if (made != backupsMade_.end()) {
    printNote(true, "%s: its backup %s was made from %s in this run; left as it is", shown,
              names.backup.c_str(), made->second.c_str());
    return false;
  }
  FileInfo olderBackup;
  if (presenceOf(names.backup.c_str(), &olderBackup) == Presence::kPresent &&
      olderBackup.kind == FileInfo::kDirectory) {
    printErrorCode(names.backup.c_str(), EISDIR);
    return false;
  }
  return true;
}

bool DirCleaner::rewrite(const RewriteNames& names, const char* path) {
  LockedDirFile dir(names, path);
  if (!dir.acquire()) return false;
  bool again = false;
  bool finished = false;
  if (!mayRewrite(names, dir.info(), path, &again) || !clearLeftovers(names, path, &finished)) {
    printNote(false, "%s: left unchanged", path);
    return false;
  }
  if (again) return true;
  if (finished) {
    rewritten_.insert(fileId(dir.info()));
    backupsMade_[backupKey(names)] = path;
    return true;
  }
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (attempt > 1) {
      printNote(false, "%s: changed while it was read; reading it again", path);
      if (!dir.acquire()) return false;
    }
    switch (rewriteOnce(names, dir, path)) {
      case Replacement::kDone:
        backupsMade_[backupKey(names)] = path;
        return true;
      case Replacement::kFailed:
        printNote(false, "%s: left unchanged", path);
        return false;
      case Replacement::kStranded:
        return false;
      case Replacement::kChanged:
        break;
    }
  }
  printNote(true, "%s: changed each time it was read; left as it is", path);
  return false;
}

// A dry run: the DIR file is read and filtered as in a real run, with
// every message a real run would print about it, into no file at all.
bool DirCleaner::readThrough(const RewriteNames& names, const char* path) {
  LockedDirFile dir(names, path);
  if (!dir.acquire(false)) return false;
  bool again = false;
  if (!mayRewrite(names, dir.info(), path, &again)) return false;
  if (again) return true;
  if (!filterDirFile(dir.fd(), LineBuffer::kNoOutput)) {
    printErrorReason(path, failureReason_.c_str());
    return false;
  }
  rewritten_.insert(fileId(dir.info()));
  backupsMade_[backupKey(names)] = path;
  return true;
}

Replacement DirCleaner::rewriteOnce(const RewriteNames& names, LockedDirFile& dir,
                                            const char* shown) {
  const FileInfo before = dir.info();
  NewDirFile fresh(names.newFile);
  if (!host().seek(dir.fd(), 0)) {
    printError(shown);
    return Replacement::kFailed;
  }
  if (!fresh.create()) {
    printError(names.newFile.c_str());
    return Replacement::kFailed;
  }
  bool ok = filterDirFile(dir.fd(), fresh.fd());
  // The new file counts only once it is on stable storage, with the old
  // file's owner and permissions, so the board can go on using it.
  bool ownerKept = true;
  if (ok && !host().copyOwnerAndMode(fresh.fd(), before, &ownerKept)) ok = fail(errorText(errno));
  if (ok && !host().sync(fresh.fd())) ok = fail(errorText(errno));
  FileInfo made;
  if (ok && !host().fileInfo(fresh.fd(), &made)) ok = fail(errorText(errno));
  // Locked before it takes the DIR name, and until the old file is the
  // backup: a second run that finds it under the name waits until this one
  // is done with the old file's working name.
  if (ok && host().lock(fresh.fd(), fresh.lockSlot()) == Platform::kBusy) ok = fail(errorText(EWOULDBLOCK));
  if (!ok) {
    printErrorReason(shown, failureReason_.c_str());
    return Replacement::kFailed;
  }

  // Did the DIR file change while it was read (an upload appended), or
  // another file take its name?
  FileInfo now;
  FileInfo named;
  if (!host().fileInfo(dir.fd(), &now)) {
    printError(shown);
    return Replacement::kFailed;
  }
  if (!host().pathInfo(names.file.c_str(), true, &named)) {
    if (errno != ENOENT) {
      printError(shown);
      return Replacement::kFailed;
    }
    return Replacement::kChanged;
  }
  if (!now.unchangedSince(before) || !named.sameFile(before)) return Replacement::kChanged;

  if (!ownerKept)
    printNote(false, "%s: the new file belongs to user %u, not to user %u as the old one did; "
              "only root can keep the owner", shown, made.owner, before.owner);
  const Replacement replaced = replaceDirFile(names, dir, before, fresh);
  if (replaced == Replacement::kDone) {
    // Listed again under another name (a link), either file is this one.
    rewritten_.insert(fileId(before));
    rewritten_.insert(fileId(made));
  }
  return replaced;
}

bool DirCleaner::fail(const std::string& reason) {
  failureReason_ = reason;
  return false;
}

bool DirCleaner::filterDirFile(int in, int out) {
  failureReason_.clear();
  LineBuffer buffer(in, out);
  if (!buffer.unexpected()) {
    while (keepRun(set, buffer) && dropRun(set, buffer, options_.removal)) {
    }
  }
  bool finished = buffer.finish();
  // A read error fails the file even at the end of the input: the line
  // carried over then was never examined.
  bool ok = finished && !buffer.writeFailed() && buffer.atEof() && !buffer.unexpected() &&
            buffer.ioError() == 0;
  if (!ok) {
    if (buffer.ioError())
      fail(errorText(buffer.ioError()));
    else if (buffer.unexpected())
      fail("a line is longer than 16,383 bytes");
    else
      fail("the file could not be read to its end");
  }
  // A question the set could not answer leaves the filter half-done.
  if (set.takeLookupFailure() && ok) ok = fail("the remove list could not be read back");
  return ok;
}
