#include "dirfile/dir_cleaner.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "console/ansi.h"
#include "dirfile/entry_filter.h"
#include "dirfile/line_buffer.h"
#include "dirfile/rewrite_guard.h"
#include "platform/error_report.h"
#include "platform/platform.h"
#include "removeset/remove_set.h"

bool DirCleaner::processDirFile(const char* path) {
  if (gAnsi)
    printf("%s%sProcessing %s%s\n", ansi::kBold, ansi::kGreen, path, ansi::kReset);
  else
    printf("Processing %s\n", path);

  const char* name = makeBackupName(path);
  if (!name) return false;
  const std::string backup(name);
  if (!backupDirFile(path, backup.c_str())) return false;

  beginRewrite(fileName(path), backup);
  bool done = filterDirFile(backup.c_str(), path);
  if (!done) {
    printErrorReason(path, failureReason_.c_str());
    restoreDirFile(backup.c_str(), path);
  }
  endRewrite();
  return done;
}

bool DirCleaner::backupDirFile(const char* path, const char* backup) {
  const std::string file = fileName(path);
  FileStatus status;
  if (!host().stat(file.c_str(), &status)) {
    printError(path);
    return false;
  }
  // Only a regular file is a DIR file: renaming a directory or a device
  // aside and writing a file in its place would be nothing a sysop asked for.
  if (status.kind != FileStatus::kRegular) {
    printErrorReason(path, status.kind == FileStatus::kDirectory
                               ? strerror(EISDIR)
                               : "not a regular file");
    return false;
  }
  if (!host().canRead(file.c_str())) {
    printError(path);
    return false;
  }
  if (host().exists(backup)) {
    if (!host().makeWritable(backup) || !host().remove(backup)) {
      printError(backup);
      return false;
    }
    if (gAnsi)
      fprintf(stderr, "%s%s was overwritten.%s\n", ansi::kRed, backup, ansi::kReset);
    else
      fprintf(stderr, "%s was overwritten.\n", backup);
  }
  if (!host().renameNoReplace(file.c_str(), backup)) {
    printError("rename (backup)");
    return false;
  }
  return true;
}

void DirCleaner::restoreDirFile(const char* backup, const char* path) {
  const std::string file = fileName(path);
  // When the partial file cannot be deleted, the backup goes back over it
  // in one step: left under the real name, the partial file would be backed
  // up by the next run over the only complete copy.
  bool gone = host().remove(file.c_str()) || errno == ENOENT;
  bool back = gone ? host().renameNoReplace(backup, file.c_str())
                   : host().renameReplacing(backup, file.c_str());
  if (!back) printError("rename (restore)");
}

bool DirCleaner::fail(const std::string& reason) {
  failureReason_ = reason;
  return false;
}

bool DirCleaner::filterDirFile(const char* source, const char* target) {
  failureReason_.clear();
  int in = host().openRead(source);
  if (in < 0) {
    int error = errno;
    printError(source);
    return fail(strerror(error));
  }
  const std::string file = fileName(target);
  int out = host().createNew(file.c_str());
  if (out < 0) {
    int error = errno;
    host().close(in);
    printErrorCode(target, error);
    return fail(strerror(error));
  }

  bool ok;
  {
    LineBuffer buffer(in, out);
    if (!buffer.unexpected()) {
      while (keepRun(*set, buffer) && dropRun(*set, buffer)) {
      }
    }
    bool finished = buffer.finish();
    // A read error fails the file even at the end of the input: the line
    // carried over then was never examined.
    ok = finished && !buffer.writeFailed() && buffer.atEof() && !buffer.unexpected() &&
         buffer.ioError() == 0;
    if (!ok) {
      if (buffer.ioError())
        fail(strerror(buffer.ioError()));
      else if (buffer.unexpected())
        fail("a line is longer than the buffer holds");
      else
        fail("the file could not be read to its end");
    }
    // A question the set could not answer leaves the filter half-done.
    if (set->takeLookupFailure() && ok) ok = fail("the remove list could not be read back");
    // The new file counts only once it is on stable storage.
    if (ok && !host().sync(out)) ok = fail(strerror(errno));
  }
  if (!host().close(out) && ok) ok = fail(strerror(errno));
  host().close(in);
  return ok;
}
