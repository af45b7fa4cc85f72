// File set-ups and queries the tests need that each host spells its own
// way: a read-only file, a folder, the folder for temporary files, what a
// name stands for.
#ifndef DIRWEED_SUPPORT_HOST_FILES_H_
#define DIRWEED_SUPPORT_HOST_FILES_H_

#include <cstdint>
#include <string>

// Mode 0444 on POSIX, the read-only attribute on Windows.
void makeReadOnly(const std::string& path);
bool isReadOnly(const std::string& path);
void makeFolder(const std::string& path);

// What the name itself stands for (a symbolic link is not followed).
struct PathState {
  bool exists = false;
  bool folder = false;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // the last change of the contents
};
PathState pathState(const std::string& path);

// Points the host's temporary folder ($TMPDIR, or %TMP% and %TEMP%) at
// `folder` while the object lives.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder);
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool set;
  };
  Saved saved_[2];
};

// Sets the environment variable for this process and its children.
void setEnvironment(const std::string& name, const std::string& value);

#endif  // DIRWEED_SUPPORT_HOST_FILES_H_
