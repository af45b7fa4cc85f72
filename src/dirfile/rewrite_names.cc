#include "dirfile/rewrite_names.h"

namespace {
const char kNewSuffix[] = ".dirweed-new";
const char kOldSuffix[] = ".dirweed-old";
}  // namespace

RewriteNames::RewriteNames(const std::string& file, const std::string& backup)
    : file(file),
      backup(backup),
      newFile(file + kNewSuffix),
      oldFile(file + kOldSuffix),
      folder(folderOf(file)) {}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
