// The entries of a DIR file whose file is in none of its area's download
// folders: the dead entries callers try to download. Only a file's entry
// is looked up: its name is a DOS file name and a size follows it. A
// header such as "=====[", "NEW FILES" or a row of dashes, which starts an
// entry by the line rule, never is. Each one is
// said ("Missing NAME"), or, when asked, removed as a listed name is:
// this lookup stands in front of the remove set and answers for both.
//
// An entry is judged missing only by a listing of its folders made after
// the DIR file's size was taken, before the walk: the board puts an upload
// in its folder before it adds the entry, so every entry within that size
// has its file in that listing, unless the file is truly gone. An entry
// past it came during the walk and is not judged: the walk then finds the
// DIR file changed, and is done again. A listing made for an earlier DIR
// file of the same folders is used again while they are unchanged and it
// finds every entry's file (a file it finds may since have gone: that
// entry is only kept); else the folders are listed anew. So folders that
// every area shares are listed once, however many areas there are.
#ifndef DIRWEED_DIRFILE_MISSING_ENTRIES_H_
#define DIRWEED_DIRFILE_MISSING_ENTRIES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "names/folder_names.h"
#include "names/name_lookup.h"
#include "dirfile/rewrite_event.h"
#include "dirfile/safe_rewrite.h"

class File;

class MissingEntries : public NameLookup {
 public:
  // The share of missing entries a DIR file may lose, unless --max-missing
  // says otherwise.
  static const int kDefaultMaxPercent = 10;

  struct Settings {
    // Remove the missing entries; else only say them.
    bool remove = false;
    // A DIR file with more of its looked-up entries missing than this
    // share (in percent) is left as it is when they are to be removed: a
    // wrong folder, an unmounted drive or the wrong disc removes nothing.
    int maxPercent = kDefaultMaxPercent;
    // Bounds the names sorted in memory at once (tests lower it).
    size_t runRecords = NameSorter::kRunRecords;
  };

  // Answers for `listed` (the remove set) first, and tells `ctx.events` what
  // it finds; owns none of them.
  MissingEntries(const RewriteContext& ctx, NameLookup& listed, Settings settings)
      : ctx_(ctx),
        listed_(listed),
        settings_(settings),
        folders_(ctx.platform, settings.runRecords) {}

  // A download folder: as the host names it, and as it was given (a DOS
  // path before its drive was mapped), for messages.
  struct Folder {
    std::string host;
    std::string shown;
  };
  // The area of the DIR file the cleaner is handed next: its download
  // folders; or, when they could not be found, why not (`problem`, said
  // for the DIR file).
  void startArea(std::vector<Folder> folders, std::string problem = std::string());

  // Before each walk of the DIR file `dir` (open at its start; it is left
  // at its start): lists the area's folders and, when the missing entries
  // are to be removed, counts them against the limit. False, said, when
  // the DIR file is to be left as it is. When they are only to be said, a
  // folder that cannot be listed is said, counted as a failure, and the
  // walk goes on without looking entries up.
  bool beforeWalk(const char* shown, File& dir);

  // After the cleaner is done with the DIR file: warns when it had lines
  // that start with a DOS file name and none laid out as a file's entry,
  // so that a listing in another layout does not pass for one with no
  // missing entry.
  void endArea(const char* shown);

  Lookup find(const EntryName& name) override;
  bool takeLookupFailure() override;

  // The missing entries found so far in the run, each counted once
  // however often its DIR file was read; those of a DIR file left as it
  // was for having too many count too.
  uint64_t missing() const { return missing_; }

 private:
  bool listFolders(const char* shown, const std::vector<std::string>& hosts);
  bool refuse(const char* shown, const std::string& why);
  void lookNoFurther(const char* shown, const std::string& why);
  bool countMissing(const char* shown, File& dir, uint64_t* entries, uint64_t* missing);
  bool withinLimit(const char* shown, File& dir);

  RewriteEvent told(RewriteEvent::Kind kind, const char* shown, const char* label = nullptr) const;
  void sayError(const char* what, SysError error) const;

  const RewriteContext ctx_;
  NameLookup& listed_;
  const Settings settings_;
  FolderNames folders_;
  std::vector<Folder> areaFolders_;
  std::string problem_;
  // The folders of the current area are listed and entries are looked up.
  bool looking_ = false;
  // The DIR file's entries could not be looked up, and it was said.
  bool refused_ = false;
  bool lost_ = false;
  // The DIR file's size when the folders were listed: entries from there
  // on are not judged.
  int64_t judgedSize_ = 0;
  // Entries judged in this walk, and the most judged in an earlier walk
  // of the same DIR file: a walk done again reads those entries again, and
  // says only the ones after them.
  uint64_t asked_ = 0;
  uint64_t seen_ = 0;
  uint64_t missing_ = 0;
  // The missing entries of the current DIR file counted in missing_.
  uint64_t missingHere_ = 0;
  // In the last walk: the lines that start with a DOS file name, and those
  // of them laid out as a file's entry.
  uint64_t dosNamed_ = 0;
  uint64_t laidOut_ = 0;
};

#endif  // DIRWEED_DIRFILE_MISSING_ENTRIES_H_
