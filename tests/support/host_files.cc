/*
 * Gives the tests one spelling for file and environment chores that Windows and POSIX do through
 * different calls. The helpers that change files report a failed call as a test failure, while the
 * queries answer false or an empty state. ScopedTempFolder saves the temporary-folder variables,
 * repoints them through setEnvironment(), and puts them back when it goes.
 */
#include "support/host_files.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
const char* const kTempVariables[2] = {"TMP", "TEMP"};
#else
// One variable listed twice, so that the loops over two entries serve both hosts.
const char* const kTempVariables[2] = {"TMPDIR", "TMPDIR"};
#endif

void unsetEnvironment(const std::string& name) {
#ifdef _WIN32
  SetEnvironmentVariableA(name.c_str(), nullptr);
  _putenv((name + "=").c_str());
#else
  unsetenv(name.c_str());
#endif
}

}  // namespace

void setEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name.c_str(), value.c_str());
  _putenv((name + "=" + value).c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void makeReadOnly(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  EXPECT_TRUE(SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) << path;
#else
  EXPECT_EQ(chmod(path.c_str(), 0444), 0) << path;
#endif
}

bool isReadOnly(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
  struct stat st;
  // Read-only means no write bit for anyone: 0444 passes, 0644 leaves 0200 and does not. A missing
  // path answers false.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
#endif
}

void makeFolder(const std::string& path) {
#ifdef _WIN32
  EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
#else
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
#endif
}

PathState pathState(const std::string& path) {
  PathState state;
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return state;
  state.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  state.size =
      static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  // In steps of 100 ns.
  state.modifiedNs =
      static_cast<int64_t>(((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                            data.ftLastWriteTime.dwLowDateTime) *
                           100);
#else
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return state;
  state.folder = S_ISDIR(st.st_mode);
  state.size = st.st_size;
  state.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  // Set last, so a name that cannot be looked up comes back with `exists` false and zeros.
  state.exists = true;
  return state;
}

ScopedTempFolder::ScopedTempFolder(const std::string& folder) {
  for (int i = 0; i < 2; ++i) {
    const char* value = getenv(kTempVariables[i]);
    saved_[i] = {kTempVariables[i], value ? value : "", value != nullptr};
    setEnvironment(kTempVariables[i], folder);
  }
}

ScopedTempFolder::~ScopedTempFolder() {
  // Backwards, for the doubled TMPDIR: with /var/tmp set at first, saved_[0] holds /var/tmp and
  // saved_[1] holds `folder`, so entry 0 must be restored last.
  for (int i = 1; i >= 0; --i) {
    if (saved_[i].set)
      setEnvironment(saved_[i].name, saved_[i].value);
    else
      unsetEnvironment(saved_[i].name);
  }
}
