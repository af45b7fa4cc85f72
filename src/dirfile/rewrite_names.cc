/*
 * Builds both working names by appending a suffix to the full DIR path.
 */
#include "dirfile/rewrite_names.h"

#include "platform/host_path.h"

namespace {
// If a suffix changed, leftovers of earlier runs would go unnoticed.
const char kNewSuffix[] = ".dirweed-new";
const char kOldSuffix[] = ".dirweed-old";
}  // namespace

RewriteNames::RewriteNames(const std::string& file, const std::string& backup)
    : file(file),
      backup(backup),
      newFile(file + kNewSuffix),
      oldFile(file + kOldSuffix),
      folder(hostFolderOf(file)) {}
