// The new contents of a DIR file under its working name. Until it has
// taken the DIR file's name, the object deletes it on every way out, so a
// rewrite that fails or is interrupted leaves nothing behind.
#ifndef DIRWEED_DIRFILE_NEW_DIR_FILE_H_
#define DIRWEED_DIRFILE_NEW_DIR_FILE_H_

#include <string>

class NewDirFile {
 public:
  explicit NewDirFile(const std::string& path) : path_(path) {}
  ~NewDirFile();
  NewDirFile(const NewDirFile&) = delete;
  NewDirFile& operator=(const NewDirFile&) = delete;

  // Creates the file; fails when anything of that name exists.
  bool create();
  int fd() const { return fd_; }
  // Where the handle of the file's lock goes; closed with the file.
  int* lockSlot() { return &lock_; }
  // Closes the handle and releases the lock; false when the close
  // reported an error.
  bool close();
  // Closes the handle but keeps the lock, so that the file can be renamed
  // and replaced again (Windows replaces no file that is open).
  bool closeFile();
  // The file has taken the DIR file's name: it is no longer ours to delete.
  void taken() { taken_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  int lock_ = -1;
  bool created_ = false;
  bool taken_ = false;
};

#endif  // DIRWEED_DIRFILE_NEW_DIR_FILE_H_
