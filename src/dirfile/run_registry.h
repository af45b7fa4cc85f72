// What a run did so far with the DIR files handed to it, as the weed and
// the undo both keep it: which files it put under a DIR name, which
// backups it made, which DIR files it found, and the counts for its
// summary. A later DIR file of the run is judged by it (listed twice, or
// named for a backup the run made already), so it lives as long as the
// run, while each attempt at one file lives only as long as the attempt.
#ifndef DIRWEED_DIRFILE_RUN_REGISTRY_H_
#define DIRWEED_DIRFILE_RUN_REGISTRY_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

struct RewriteNames;

// What a cleaner did with the DIR files handed to it, for the run's summary.
struct CleanerCounts {
  uint64_t files = 0;               // paths handed to it, found or not
  uint64_t rewritten = 0;           // put in place (would be, in a dry run); restored by an undo
  uint64_t entries = 0;             // the entries those files lost (or got back)
  std::vector<std::string> failed;  // the paths that failed, as listed, in order
};

class RunRegistry {
 public:
  // A backup this run made: its path, its name, and the DIR file as listed.
  struct MadeBackup {
    std::string path, name, shown;
  };

  // Folders are told apart through `platform`, by device and inode.
  explicit RunRegistry(Platform& platform) : platform_(platform) {}

  // The file `file` describes is under a DIR name because of this run (or,
  // in a dry run, would be): listed again (twice, or by a link), it is not
  // rewritten a second time.
  void markRewritten(const FileInfo& file) { rewritten_.insert({file.device, file.inode}); }
  bool rewritten(const FileInfo& file) const {
    return rewritten_.count({file.device, file.inode}) > 0;
  }
  // How many files markRewritten() was told of.
  size_t rewrittenCount() const { return rewritten_.size(); }

  // This run made the backup `names` give from the DIR file listed as
  // `shown`: a second DIR file must not replace it.
  void madeBackup(const RewriteNames& names, const char* shown);
  // The DIR file, as listed, whose backup is the very name `names` give
  // (in the same folder, however it is spelt to the folder); null when this
  // run made no such backup.
  const std::string* backupMadeFrom(const RewriteNames& names) const;
  // A backup this run made that the file system finds under another
  // spelling of the name (a folder that ignores case): the lookup of the
  // backup's name found `found`.
  const MadeBackup* sameBackupAs(const RewriteNames& names, const FileInfo& found) const;

  // The DIR file `file` (as the host names it) was found; said once each.
  void foundDirFile(const std::string& file);
  // The DIR files found, each once, in the order first found.
  const std::vector<std::string>& dirFiles() const { return dirFiles_; }
  // A path of the DIR list led to no DIR file (a drive not mapped, a link
  // refused): its entries are unknown.
  void notFound() { ++notFound_; }
  uint64_t notFoundCount() const { return notFound_; }

  // A DIR file, as listed, whose rewrite or undo a console break stopped;
  // it is as it was before.
  void interrupted(const std::string& shown) { interrupted_.push_back(shown); }
  const std::vector<std::string>& interruptedFiles() const { return interrupted_; }

  CleanerCounts& counts() { return counts_; }
  const CleanerCounts& counts() const { return counts_; }

 private:
  std::string folderKey(const RewriteNames& names) const;
  std::string backupKey(const RewriteNames& names) const;

  Platform& platform_;
  // By device and inode.
  std::set<std::pair<uint64_t, uint64_t>> rewritten_;
  // The backups made, by folder and name, with the DIR file each was made
  // from as listed.
  std::map<std::string, std::string> backupsMade_;
  // The same by folder alone, for a name the file system finds under
  // another spelling.
  std::map<std::string, std::vector<MadeBackup>> backupsIn_;
  std::vector<std::string> dirFiles_;
  std::set<std::string> dirFilesFound_;
  uint64_t notFound_ = 0;
  std::vector<std::string> interrupted_;
  CleanerCounts counts_;
};

#endif  // DIRWEED_DIRFILE_RUN_REGISTRY_H_
