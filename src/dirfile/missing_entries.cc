#include "dirfile/missing_entries.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "dirfile/entry_filter.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "dirfile/rewrite_event.h"
#include "report/shown_text.h"
#include "text/byte_stream.h"

namespace {

bool hasDosName(const EntryName& name) { return isDosFileName(name.text, strlen(name.text)); }

bool isLaidOut(const EntryName& name) {
  return name.line && isFileEntryLine(name.line, name.lineSize);
}

// Only a file's entry is looked up: its name is a DOS file name, and its
// line is laid out as an entry's, with a size and a date. A header or a
// separator never is.
bool isDosEntry(const EntryName& name) { return hasDosName(name) && isLaidOut(name); }

// Counts the looked-up entries of a DIR file and the missing ones among
// them, answering "not listed" to all: a walk with it reads the whole file
// and removes nothing.
class MissingCount : public NameLookup {
 public:
  MissingCount(FolderNames& folders, int64_t judgedSize)
      : folders_(folders), judgedSize_(judgedSize) {}
  Lookup find(const EntryName& name) override {
    if (!isDosEntry(name) || name.lineOffset >= judgedSize_) return Lookup::kNotListed;
    ++entries;
    const Reasoned<FolderNames::Held> held = folders_.holds(name);
    switch (held) {
      case FolderNames::Held::kHeld:
        break;
      case FolderNames::Held::kAbsent:
        ++missing;
        break;
      case FolderNames::Held::kLost:
        lost_ = true;
        error = held.error();
        return Lookup::kFailed;
    }
    return Lookup::kNotListed;
  }
  bool takeLookupFailure() override { return std::exchange(lost_, false); }

  uint64_t entries = 0;
  uint64_t missing = 0;
  // Why the folders' names could not be read back.
  SysError error;

 private:
  FolderNames& folders_;
  const int64_t judgedSize_;
  bool lost_ = false;
};

}  // namespace

void MissingEntries::startArea(std::vector<Folder> folders, std::string problem) {
  areaFolders_ = std::move(folders);
  problem_ = std::move(problem);
  looking_ = false;
  refused_ = false;
  asked_ = 0;
  seen_ = 0;
  missingHere_ = 0;
  dosNamed_ = 0;
  laidOut_ = 0;
}

RewriteEvent MissingEntries::told(RewriteEvent::Kind kind, const char* shown,
                                  const char* label) const {
  RewriteEvent event(kind);
  event.shown = shown;
  event.label = label;
  return event;
}

void MissingEntries::sayError(const char* what, SysError error) const {
  RewriteEvent event(RewriteEvent::Kind::kSystemError);
  event.label = what;
  event.error = error;
  ctx_.events.tell(event);
}

void MissingEntries::endArea(const char* shown) {
  if (looking_ && dosNamed_ > 0 && laidOut_ == 0)
    ctx_.events.tell(told(RewriteEvent::Kind::kNoEntryLaidOut, shown));
  looking_ = false;
}

bool MissingEntries::refuse(const char* shown, const std::string& why) {
  if (settings_.remove) {
    ctx_.events.tell(told(RewriteEvent::Kind::kMissingRefused, shown, why.c_str()));
    return false;
  }
  lookNoFurther(shown, why);
  return true;
}

// Without a look at the folders' files the entries are not looked up, but
// the DIR file is still rewritten for its listed names: said once for the
// DIR file, however often it is read, and counted as a failure.
void MissingEntries::lookNoFurther(const char* shown, const std::string& why) {
  if (!refused_)
    ctx_.events.tell(told(RewriteEvent::Kind::kMissingNotLookedUp, shown, why.c_str()));
  refused_ = true;
}

bool MissingEntries::listFolders(const char* shown, const std::vector<std::string>& hosts) {
  FolderNames::Failure failure;
  const Status built = folders_.build(hosts, &failure);
  if (built) {
    looking_ = true;
    return true;
  }
  const int error = built.code();
  if (failure.folder.empty())
    return refuse(shown, std::string("the download folders cannot be stored: ") + errorText(error));
  // Named as given and, when a drive was mapped, as the host path tried.
  std::string named = shownName(failure.folder);
  for (const Folder& folder : areaFolders_)
    if (folder.host == failure.folder && folder.shown != failure.folder)
      named = folder.shown + " (" + shownName(failure.folder) + ")";
  if (failure.unchecked) {
    // A file that may be there is no missing file: nothing is judged.
    lookNoFurther(shown, "download folder " + named +
                             (failure.name.empty()
                                  ? " can be listed but not searched ("
                                  : ": " + shownName(failure.name) + " cannot be checked (") +
                             errorText(error) + ")");
    return true;
  }
  return refuse(shown, "download folder " + named + ": " + errorText(error));
}

bool MissingEntries::beforeWalk(const char* shown, File& dir) {
  looking_ = false;
  seen_ = std::max(seen_, asked_);
  asked_ = 0;
  dosNamed_ = 0;
  laidOut_ = 0;
  FileInfo info;
  const Status looked = dir.info(&info);
  if (!looked) {
    sayError(shown, looked.error());
    return false;
  }
  judgedSize_ = info.size;
  if (!problem_.empty()) return refuse(shown, problem_);
  if (areaFolders_.empty())
    return refuse(shown, "no download folder is known for it; name one with --files FOLDER");
  // The listing an earlier DIR file had is used again while its folders
  // are unchanged, as long as it finds every entry's file: where it finds
  // one missing, that file may have come since, so the folders are listed
  // anew.
  std::vector<std::string> hosts;
  for (const Folder& folder : areaFolders_) hosts.push_back(folder.host);
  uint64_t entries = 0;
  uint64_t missing = 0;
  if (folders_.unchanged(hosts) && countMissing(shown, dir, &entries, &missing) && missing == 0) {
    looking_ = true;
    return true;
  }
  if (!listFolders(shown, hosts)) return false;
  if (!looking_ || !settings_.remove) return true;
  return withinLimit(shown, dir);
}

// Reads the DIR file through once, saying nothing and leaving it at its
// start, and counts its looked-up entries and the missing ones among them.
// False, said, when it cannot be read through.
bool MissingEntries::countMissing(const char* shown, File& dir, uint64_t* entries,
                                  uint64_t* missing) {
  MissingCount count(folders_, judgedSize_);
  FileSource in(dir);
  std::string why;
  if (!askAboutEveryEntry(count, in, &why)) {
    ctx_.events.tell(told(RewriteEvent::Kind::kMissingNotCounted, shown,
                          why.empty() ? count.error.text() : why.c_str()));
    return false;
  }
  const Status rewound = dir.seek(0);
  if (!rewound) {
    sayError(shown, rewound.error());
    return false;
  }
  *entries = count.entries;
  *missing = count.missing;
  return true;
}

// Before anything of the DIR file is written: refuses it when too many of
// its entries would go.
bool MissingEntries::withinLimit(const char* shown, File& dir) {
  uint64_t entries = 0;
  uint64_t missing = 0;
  if (!countMissing(shown, dir, &entries, &missing)) return false;
  // More than maxPercent of the entries: missing * 100 > maxPercent * entries.
  if (missing * 100 > static_cast<uint64_t>(settings_.maxPercent) * entries) {
    RewriteEvent tooMany = told(RewriteEvent::Kind::kTooManyMissing, shown);
    tooMany.missing = missing;
    tooMany.entries = entries;
    tooMany.percent = settings_.maxPercent;
    ctx_.events.tell(tooMany);
    // Found, though none is removed; an earlier walk may have counted some.
    if (missing > missingHere_) {
      missing_ += missing - missingHere_;
      missingHere_ = missing;
    }
    return false;
  }
  return true;
}

NameLookup::Lookup MissingEntries::find(const EntryName& name) {
  const Lookup listed = listed_.find(name);
  // An entry past the size the folders were listed at may have come with
  // a file the listing missed.
  if (name.lineOffset >= judgedSize_) return listed;
  ++asked_;
  if (!looking_ || !hasDosName(name)) return listed;
  ++dosNamed_;
  if (!isLaidOut(name)) return listed;
  ++laidOut_;
  if (listed != Lookup::kNotListed) return listed;
  // After a failed read nothing more is read or said until the filter
  // has taken the failure.
  if (lost_) return Lookup::kFailed;
  const Reasoned<FolderNames::Held> held = folders_.holds(name);
  switch (held) {
    case FolderNames::Held::kHeld:
      return Lookup::kNotListed;
    case FolderNames::Held::kLost:
      sayError("reading the download folders' names", held.error());
      lost_ = true;
      return Lookup::kFailed;
    case FolderNames::Held::kAbsent:
      break;
  }
  // A walk done again says only what the earlier walks did not reach.
  if (asked_ > seen_) {
    ++missing_;
    ++missingHere_;
    if (!settings_.remove)
      ctx_.events.tell(told(RewriteEvent::Kind::kMissingEntry, nullptr, name.text));
  }
  return settings_.remove ? Lookup::kListed : Lookup::kNotListed;
}

bool MissingEntries::takeLookupFailure() {
  const bool listed = listed_.takeLookupFailure();
  return std::exchange(lost_, false) || listed;
}
