/*
 * Gives tests a private folder that vanishes with its object, plus helpers that read and write
 * whole files as raw bytes. The constructor makes a folder that did not exist before, and the
 * destructor hands its path to removeTree, which empties a folder before deleting it. Failures to
 * make, read or write something are recorded through gtest and the test goes on, while listing and
 * deleting stay silent.
 */
#include "support/scratch.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Read-only files and folders are deleted too.
void removeTree(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // A reparse point, such as a junction, is removed as a link: walking into it would delete the
  // files of the folder it leads to.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const std::string& name : listFolder(path)) removeTree(path + "/" + name);
    RemoveDirectoryA(path.c_str());
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryA(path.c_str());
  } else {
    DeleteFileA(path.c_str());
  }
}

std::string tempBase() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  // Callers add their own separator, so "C:\Temp\" is cut to "C:\Temp".
  std::string base(buffer, n);
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base;
}
#else

void removeTree(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, so a link to a folder is unlinked below and its target keeps its
  // files.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A folder without owner permissions could be neither listed nor emptied.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") removeTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
#endif

}  // namespace

ScratchDir::ScratchDir() {
#ifdef _WIN32
  static unsigned counter = 0;
  // CreateDirectoryA fails on an existing name, so success means the folder is new. The counter
  // changes the name on each try.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string name = tempBase() + "\\dirweed-test." + std::to_string(GetCurrentProcessId()) +
                       "." + std::to_string(++counter) + "." + std::to_string(GetTickCount());
    if (CreateDirectoryA(name.c_str(), nullptr)) path_ = name;
  }
  if (path_.empty()) ADD_FAILURE() << "cannot make a scratch folder";
#else
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp fills in the X's in place, so `pattern` then holds
  // the real name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/dirweed-test.XXXXXX";
  char* made = mkdtemp(&pattern[0]);
  if (!made) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
#endif
}

ScratchDir::~ScratchDir() { removeTree(path_); }

std::vector<std::string> ScratchDir::list() const { return listFolder(path_); }

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
#else
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
#endif
  // The system's own order varies between file systems; sorted names can be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void appendLine(const std::string& path, const std::string& line) {
  // Nothing is added to `line`, so it must bring its own line end.
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path << " to append";
    return;
  }
  EXPECT_EQ(fwrite(line.data(), 1, line.size(), f), line.size()) << path;
  // Buffered bytes may reach the file only here, so closing is checked as well as writing.
  EXPECT_EQ(fclose(f), 0) << path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream all;
  // An empty file sets the fail bit on `all`, yet str() still gives "", so that is no failure.
  all << in.rdbuf();
  return all.str();
}

bool fileExists(const std::string& path) {
#ifdef _WIN32
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  // A link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
#endif
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string numberedEntries(int count) {
  std::string text;
  // A count of 2 gives "FILE0.ZIP 1 x" and "FILE1.ZIP 1 x"; 0 gives an empty text.
  for (int i = 0; i < count; ++i) text += "FILE" + std::to_string(i) + ".ZIP 1 x\r\n";
  return text;
}
