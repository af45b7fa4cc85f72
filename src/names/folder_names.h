// The files in an area's download folders, as DOS finds them: the
// upper-cased names of every file whose name (or, failing that, the 8.3
// alias the host keeps for it) is a DOS file name, in a name
// store (see name_store.h), so that a folder of a million files takes no
// more memory than a folder of a hundred. Each folder is listed once, name
// by name; no listing is held whole.
#ifndef DIRWEED_NAMES_FOLDER_NAMES_H_
#define DIRWEED_NAMES_FOLDER_NAMES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "names/entry_name.h"
#include "names/name_merge.h"
#include "names/name_store.h"
#include "platform/platform.h"

class FolderNames {
 public:
  enum class Held { kHeld, kAbsent, kLost };

  // `runRecords` bounds the names sorted in memory at once, as for the
  // remove list.
  explicit FolderNames(Platform& platform, size_t runRecords = NameSorter::kRunRecords)
      : platform_(platform), store_(platform), runRecords_(runRecords) {}

  // Why a build() failed.
  struct Failure {
    // The folder; empty when the run's temporary storage failed.
    std::string folder;
    // The folder was listed, but what it holds cannot be told: it cannot
    // be searched (`name` empty), or the name `name` in it is a link whose
    // target cannot be looked up for another reason than its absence.
    bool unchecked = false;
    std::string name;
  };

  // Lists `folders` (host paths; one named twice, or two ways, is listed
  // once) into the store, which then holds their files and nothing
  // else. A subfolder is no file; a symbolic link is one when it leads to
  // a file. A failure when a folder cannot be listed (ENOTDIR for one that
  // is no folder) or its files cannot be told, as `*failure` says. The
  // store then holds nothing.
  Status build(const std::vector<std::string>& folders, Failure* failure);

  // Whether the last build() listed exactly `folders`, and none of them
  // has changed since (it is the same folder, with the same time of its
  // last change): a name added or taken away since would have changed it.
  bool unchanged(const std::vector<std::string>& folders);

  // Whether one of the folders holds a file of the name, in any case.
  // kLost, with the reason beside it, when the store could not be read
  // back.
  Reasoned<Held> holds(const EntryName& name);

  // The files stored by the last build().
  uint64_t count() const { return count_; }

 private:
  Platform& platform_;
  NameStore store_;
  size_t runRecords_;
  uint64_t count_ = 0;
  // What the last build() listed, and each folder as it was just before.
  std::vector<std::string> listed_;
  std::vector<FileInfo> states_;
};

// `name` (its first `length` bytes) as a record of the name store:
// upper-cased, NUL-padded. The name must not be longer than a record.
NameRecord upperRecord(const char* name, size_t length);

// What tells folders apart: the folder's path resolved (absolute, links
// followed), or as given when it cannot be. Not the device and inode: on
// FAT and on some network shares two folders may show one number.
std::string folderKey(Platform& platform, const std::string& folder);

// The name DOS finds a file by: its own, when that is a DOS file name, or
// else the 8.3 alias the host keeps for it, when that is one; null when
// neither is.
const char* dosNameOf(const char* name, const char* alias);

// Whether the folder entry `folder`/`name`, of the kind the listing told,
// is a file: a link counts when it leads to a regular file. A link whose
// target cannot be looked up (EACCES, EIO, ESTALE: anything but its
// absence) is kUnknown, with the reason beside it: the file may well be
// there.
enum class FolderFile { kFile, kNoFile, kUnknown };
Reasoned<FolderFile> folderFileKind(Platform& platform, const std::string& folder, const char* name,
                                    FileInfo::Kind kind);

// Whether the names in `folder` can be looked up (it can be searched, not
// only read): a failure, with the reason, when not.
Status isSearchable(Platform& platform, const std::string& folder);

#endif  // DIRWEED_NAMES_FOLDER_NAMES_H_
