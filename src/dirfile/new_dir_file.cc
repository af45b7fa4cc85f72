#include "dirfile/new_dir_file.h"

#include <errno.h>

#include "report/reporter.h"
#include "platform/platform.h"

NewDirFile::~NewDirFile() {
  close();
  if (!named_ || taken_) return;
  // Only the new file itself goes: after names were exchanged back, the
  // working name may hold what another program saved meanwhile. (A look
  // that is refused, as while a break is pending, does not keep it.)
  FileInfo there;
  if (identified_ && host().pathInfo(path_.c_str(), false, &there) && !there.sameFile(info_))
    return;
  if (!host().remove(path_.c_str())) {
    printUrgentNote("%s: an unfinished new file that cannot be removed (%s); remove it by hand",
                    path_.c_str(), errorText(errno));
    noteFailure();
  }
}

bool NewDirFile::createUnnamed() {
  fd_ = host().createUnnamed(folder_.c_str());
  if (fd_ < 0) return false;
  identify();
  return true;
}

bool NewDirFile::createNamed() {
  fd_ = host().createNew(path_.c_str());
  named_ = fd_ >= 0;
  if (named_) identify();
  return named_;
}

void NewDirFile::identify() {
  const int saved = errno;
  identified_ = host().fileInfo(fd_, &info_);
  errno = saved;
}

bool NewDirFile::giveName() {
  if (named_) return true;
  named_ = host().nameUnnamed(fd_, path_.c_str());
  return named_;
}

bool NewDirFile::close() {
  bool ok = closeFile();
  if (lock_ >= 0) host().close(lock_);
  lock_ = -1;
  return ok;
}

bool NewDirFile::closeFile() {
  if (fd_ < 0) return true;
  bool ok = host().close(fd_);
  fd_ = -1;
  return ok;
}
