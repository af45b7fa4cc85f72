#include "app/orphan_search.h"

#include <errno.h>
#include <string.h>

#include <set>
#include <utility>

#include "dirfile/entry_filter.h"
#include "names/folder_names.h"
#include "names/name_lookup.h"
#include "names/name_merge.h"
#include "names/name_store.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "text/byte_stream.h"
#include "text/line_buffer.h"
#include "text/text_sorter.h"

namespace {

// Takes every name a DIR file lists into `sorter`, answering "not listed"
// to all, so that a walk with it reads the whole file and keeps it.
class ListedNames : public NameLookup {
 public:
  explicit ListedNames(NameSorter& sorter) : sorter_(sorter) {}
  Lookup find(const EntryName& name) override {
    if (!stored_) return Lookup::kFailed;
    stored_ = sorter_.add(recordOf(name));
    return stored_ ? Lookup::kNotListed : Lookup::kFailed;
  }
  bool takeLookupFailure() override { return !stored_; }

 private:
  NameSorter& sorter_;
  bool stored_ = true;
};

}  // namespace

bool OrphanSearch::run(const std::vector<std::string>& dirFiles,
                       const std::vector<std::string>& folders) {
  Platform& platform = ctx_.platform;
  Reporter& reporter = ctx_.reporter;
  NameStore listed(platform);
  if (!listed.create()) {
    reporter.systemError("creating temp file", errno);
    return false;
  }
  uint64_t count = 0;
  {
    NameSorter sorter(platform, listed.file());
    for (const std::string& path : dirFiles) {
      File file = File::openRead(platform, path.c_str());
      if (!file) {
        reporter.failure("%s: cannot be read to find the orphans (%s); no orphan is listed",
                         path.c_str(), errorText(errno));
        return false;
      }
      ListedNames names(sorter);
      FileSource in(file);
      LineBuffer buffer(in, nullptr);
      if (!buffer.lineTooLong()) findEntryToRemove(names, buffer);
      DirFilter filter(names, Removal::kUpToNextKeptEntry);
      if (!filter.walkedWhole(buffer) || names.takeLookupFailure()) {
        const std::string why =
            filter.failureReason().empty() ? errorText(errno) : filter.failureReason();
        reporter.failure("%s: cannot be read to find the orphans (%s); no orphan is listed",
                         path.c_str(), why.c_str());
        return false;
      }
    }
    if (!sorter.flush() || !sorter.merge()) {
      reporter.systemError("sorting temp file list", errno);
      return false;
    }
    count = sorter.count();
  }
  if (!listed.index(count)) {
    reporter.systemError("reading temp file list", errno);
    return false;
  }

  bool ok = true;
  TextSorter orphans(platform);
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (const std::string& folder : folders) {
    FileInfo info;
    if (!platform.pathInfo(folder.c_str(), true, &info)) {
      reporter.systemError(folder.c_str(), errno);
      ok = false;
      continue;
    }
    if (!seen.insert({info.device, info.inode}).second) continue;
    bool stored = true;
    bool lost = false;
    const bool whole = platform.listFolderEach(
        folder.c_str(), [&](const char* name, FileInfo::Kind kind) {
          if (!isFolderFile(platform, folder, name, kind)) return true;
          const size_t length = strlen(name);
          if (isDosFileName(name, length)) {
            const int64_t found = listed.find(upperRecord(name, length).bytes);
            if (found == NameStore::kLost) {
              lost = true;
              return false;
            }
            if (found != NameStore::kAbsent) return true;
          }
          stored = orphans.add(hostPathIn(folder, name));
          return stored;
        });
    if (lost || !stored) {
      reporter.systemError(lost ? "reading temp file list" : "writing to temp file list", errno);
      return false;
    }
    if (!whole) {
      reporter.systemError(folder.c_str(), errno);
      ok = false;
    }
  }
  const bool said = orphans.forEachSorted([&](const std::string& path) {
    reporter.progress(Progress::kOrphan, path.c_str());
    ++count_;
    return true;
  });
  if (!said) {
    reporter.systemError("reading temp file list", errno);
    return false;
  }
  return ok;
}
