// The new contents of a DIR file. Where the host can, the file is made
// without a name, in the DIR file's folder, and gets its working name only
// when it is complete and about to take the DIR name: a run that fails or
// is killed before then leaves nothing behind. Elsewhere it is made under
// its working name at once. Until it has taken the DIR file's name, the
// object deletes it on every way out; a name it cannot delete is reported.
#ifndef DIRWEED_DIRFILE_NEW_DIR_FILE_H_
#define DIRWEED_DIRFILE_NEW_DIR_FILE_H_

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/platform.h"
#include "dirfile/safe_rewrite.h"

class NewDirFile {
 public:
  NewDirFile(const RewriteContext& ctx, const std::string& path, const std::string& folder)
      : ctx_(ctx), path_(path), folder_(folder) {}
  ~NewDirFile();
  NewDirFile(const NewDirFile&) = delete;
  NewDirFile& operator=(const NewDirFile&) = delete;

  // Creates the file without a name; fails with ENOSYS where the host
  // cannot.
  Status createUnnamed();
  // Creates it under its name; fails when anything has that name.
  Status createNamed();
  // Whether the file has its working name yet.
  bool named() const { return named_; }
  // Gives a file made without a name its working name; fails (EEXIST) when
  // something else has that name, never replacing it. Succeeds when it has
  // it.
  Status giveName();
  File& file() { return file_; }
  const std::string& path() const { return path_; }
  // Where the handle of the file's lock goes; closed with the file.
  File* lockSlot() { return &lock_; }
  // Closes the handle and releases the lock; false when the close
  // reported an error.
  bool close();
  // Closes the handle but keeps the lock, so that the file can be renamed
  // and replaced again (Windows replaces no file that is open).
  bool closeFile();
  // The file has taken the DIR file's name: it is no longer ours to delete
  // (whatever is under the working name now is not the new file).
  void taken() { taken_ = true; }
  // It is back under its working name (the names were exchanged back).
  // While it had the DIR name the board may have appended to it: then it
  // is kept, and said to be, for that upload is in no other file.
  void givenBack() {
    taken_ = false;
    givenBack_ = true;
  }

 private:
  void identify();

  const RewriteContext ctx_;
  std::string path_;
  std::string folder_;
  File file_;
  File lock_;
  bool named_ = false;
  bool taken_ = false;
  bool givenBack_ = false;
  int64_t completeSize_ = -1;  // its size when it was closed, complete
  FileInfo info_;              // the file, once made
  bool identified_ = false;
};

#endif  // DIRWEED_DIRFILE_NEW_DIR_FILE_H_
