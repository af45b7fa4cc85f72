#include "dirfile/new_dir_file.h"

#include <errno.h>

#include "console/error_report.h"
#include "platform/platform.h"

NewDirFile::~NewDirFile() {
  close();
  if (named_ && !taken_ && !host().remove(path_.c_str())) {
    printUrgentNote("%s: an unfinished new file that cannot be removed (%s); remove it by hand",
                    path_.c_str(), errorText(errno));
    noteFailure();
  }
}

bool NewDirFile::createUnnamed() {
  fd_ = host().createUnnamed(folder_.c_str());
  return fd_ >= 0;
}

bool NewDirFile::createNamed() {
  fd_ = host().createNew(path_.c_str());
  named_ = fd_ >= 0;
  return named_;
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
