#include "dirfile/new_dir_file.h"

#include "platform/platform.h"

NewDirFile::~NewDirFile() {
  close();
  if (created_ && !taken_) host().remove(path_.c_str());
}

bool NewDirFile::create() {
  fd_ = host().createNew(path_.c_str());
  created_ = fd_ >= 0;
  return created_;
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
