#include "dirfile/new_dir_file.h"

#include "dirfile/rewrite_event.h"
#include "platform/platform.h"

NewDirFile::~NewDirFile() {
  close();
  if (!named_ || taken_) return;
  // Only the new file itself goes: after names were exchanged back, the
  // working name may hold what another program saved meanwhile. (A look
  // that is refused, as while a break is pending, does not keep it.)
  FileInfo there;
  const bool looked = ctx_.platform.pathInfo(path_.c_str(), false, &there);
  if (identified_ && looked && !there.sameFile(info_)) return;
  if (givenBack_ && looked && there.size != completeSize_) {
    RewriteEvent kept(RewriteEvent::Kind::kNewFileKept);
    kept.path = &path_;
    ctx_.events.tell(kept);
    return;
  }
  const Status removed = ctx_.platform.remove(path_.c_str());
  if (!removed) {
    RewriteEvent left(RewriteEvent::Kind::kNewFileNotRemoved);
    left.path = &path_;
    left.error = removed.error();
    ctx_.events.tell(left);
    return;
  }
  // Gone for good before the journal says the attempt is over: a power cut
  // must not bring back a file under the working name that no record
  // names. (A folder that cannot be flushed keeps it as well as it can.)
  ctx_.platform.syncFolder(folder_.c_str());
}

Status NewDirFile::createUnnamed() {
  file_ = File::createUnnamed(ctx_.platform, folder_.c_str());
  if (!file_) return Status(file_.error());
  identify();
  return Status::ok();
}

Status NewDirFile::createNamed() {
  file_ = File::createNew(ctx_.platform, path_.c_str());
  named_ = file_.isOpen();
  if (!named_) return Status(file_.error());
  identify();
  return Status::ok();
}

void NewDirFile::identify() { identified_ = file_.info(&info_); }

Status NewDirFile::giveName() {
  if (named_) return Status::ok();
  const Status given = file_.nameUnnamed(path_.c_str());
  named_ = given;
  return given;
}

bool NewDirFile::close() {
  bool ok = closeFile();
  lock_.close();
  return ok;
}

bool NewDirFile::closeFile() {
  FileInfo complete;
  if (file_.isOpen() && file_.info(&complete)) completeSize_ = complete.size;
  return file_.close();
}
