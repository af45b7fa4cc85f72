#include "app/orphan_search.h"

#include <string.h>

#include <set>

#include "dirfile/entry_filter.h"
#include "names/folder_names.h"
#include "names/name_lookup.h"
#include "names/name_merge.h"
#include "names/name_store.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "report/shown_text.h"
#include "text/byte_stream.h"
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
    if (stored_) return Lookup::kNotListed;
    return Lookup::kFailed;
  }
  bool takeLookupFailure() override { return !stored_; }
  // Why a name could not be stored.
  SysError error() const { return stored_.error(); }

 private:
  NameSorter& sorter_;
  Status stored_;
};

}  // namespace

// The folders are listed first, the DIR files read after: the board puts
// an upload's file in its folder before it appends its entry, so a file in
// the listing has its entry in the DIR file by the time it is read, unless
// the board is between the two at that very moment. (Read the other way
// round, every upload that came in between would be called an orphan.)
bool OrphanSearch::run(const std::vector<std::string>& dirFiles,
                       const std::vector<std::string>& folders) {
  Platform& platform = ctx_.platform;
  Reporter& reporter = ctx_.reporter;
  bool ok = true;
  // Each file as "KEY/PATH": KEY its name upper-cased when it is a DOS
  // file name (which holds no "/"), else nothing; sorted by KEY, the files
  // are then looked up in the order of the listed names.
  TextSorter files(platform);
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    // Named twice, or two ways, it is searched once, under the name first
    // given.
    if (!seen.insert(folderKey(platform, folder)).second) continue;
    Status stored;
    const Status whole = platform.listFolderEach(
        folder.c_str(), [&](const char* name, FileInfo::Kind kind, const char* alias) {
          const Reasoned<FolderFile> file = folderFileKind(platform, folder, name, kind);
          switch (file) {
            case FolderFile::kNoFile:
              return true;
            case FolderFile::kUnknown:
              // It may be a file an entry lists: not called an orphan.
              reporter.failure("%s: cannot be checked (%s); not looked up as an orphan",
                               shownName(hostPathIn(folder, name)).c_str(), file.error().text());
              ok = false;
              return true;
            case FolderFile::kFile:
              break;
          }
          const char* dosName = dosNameOf(name, alias);
          std::string key;
          if (dosName) {
            const NameRecord record = upperRecord(dosName, strlen(dosName));
            key.assign(record.bytes, strnlen(record.bytes, sizeof record.bytes));
          }
          stored = files.add(key + "/" + hostPathIn(folder, name));
          return static_cast<bool>(stored);
        });
    if (!stored) {
      reporter.systemError("writing to temp file list", stored.code());
      return false;
    }
    if (!whole) {
      reporter.systemError(shownName(folder).c_str(), whole.code());
      ok = false;
    }
  }

  NameStore listed(platform);
  const Status created = listed.create();
  if (!created) {
    reporter.systemError("creating temp file", created.code());
    return false;
  }
  uint64_t count = 0;
  {
    NameSorter sorter(platform, listed.file());
    for (const std::string& path : dirFiles) {
      File file = File::openRead(platform, path.c_str());
      if (!file) {
        reporter.failure("%s: cannot be read to find the orphans (%s); no orphan is listed",
                         shownName(path).c_str(), file.error().text());
        return false;
      }
      ListedNames names(sorter);
      FileSource in(file);
      std::string why;
      if (!askAboutEveryEntry(names, in, &why)) {
        reporter.failure("%s: cannot be read to find the orphans (%s); no orphan is listed",
                         shownName(path).c_str(), why.empty() ? names.error().text() : why.c_str());
        return false;
      }
    }
    Status sorted = sorter.flush();
    if (sorted) sorted = sorter.merge();
    if (!sorted) {
      reporter.systemError("sorting temp file list", sorted.code());
      return false;
    }
    count = sorter.count();
  }
  const Status indexed = listed.index(count);
  if (!indexed) {
    reporter.systemError("reading temp file list", indexed.code());
    return false;
  }

  TextSorter orphans(platform);
  Status stored;
  const Status looked = files.forEachSorted([&](const std::string& file) {
    const size_t slash = file.find('/');
    if (slash > 0) {
      const NameRecord record = upperRecord(file.data(), slash);
      const int64_t found = listed.find(record.bytes);
      if (found == NameStore::kLost) return Status(listed.error());
      if (found != NameStore::kAbsent) return Status::ok();
    }
    stored = orphans.add(file.substr(slash + 1));
    return stored;
  });
  if (!looked) {
    reporter.systemError(stored ? "reading temp file list" : "writing to temp file list",
                         looked.code());
    return false;
  }
  const Status said = orphans.forEachSorted([&](const std::string& path) {
    // The folder's own name for it: anyone who may upload chose it.
    reporter.progress(Progress::kOrphan, shownName(path).c_str());
    ++count_;
    return Status::ok();
  });
  if (!said) {
    reporter.systemError("reading temp file list", said.code());
    return false;
  }
  // A folder that could not be listed may hold any number of them.
  said_ = ok;
  return ok;
}
