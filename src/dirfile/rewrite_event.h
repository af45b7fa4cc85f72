// What the steps of a safe rewrite have to tell the sysop, as values: what
// happened, about which of the rewrite's files, with the system's reason
// where there is one. A step hands each one over the moment it happens and
// goes on (some must be seen however the run ends: where a DIR file's
// contents are, when they could not be put back), and the cleaner alone
// says them, in the words of EventReporter.
#ifndef DIRWEED_DIRFILE_REWRITE_EVENT_H_
#define DIRWEED_DIRFILE_REWRITE_EVENT_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/sys_error.h"

class Reporter;
struct Attempt;
struct RewriteNames;

struct RewriteEvent {
  enum class Kind {
    // Failures.
    kSystemError,               // `path` (or `label`): the system's `error`
    kJournalNotWritten,         // `error`
    kJournalNotRead,            // `error`
    kInTheWay,                  // `path` (as the host names it) is no run's of this program
    kLeftoverInTheWay,          // the same, found by the recovery
    kSecondNameLeft,            // `path` is a second name of the old file, to be removed by hand
    kOldContentsBesideAnother,  // `path` holds what an interrupted run took out of another file
    kOwnerNotKept,              // `old`'s owner, `error`
    kAclNotKept,                // `error`
    kDoneNotRecorded,           // the rewrite stands; `error`
    kNotARegularFile,           // the DIR file is a folder (`error`) or no regular file
    kReplacedWhileWaiting,      // again and again
    kReplacedWhilePutBack,
    kGaveUpWaiting,      // held by `label`; `whole` the wait was its own
    kWriterKeptOn,       // open for writing; `whole` the wait was its own
    kNewFileKept,        // the new file `path` was written to while it had the DIR name
    kNewFileNotRemoved,  // `path`, as given, with `error`
    // Of the entries whose file is in no download folder.
    kMissingRefused,      // they are to go, and cannot be looked up: why, in `label`
    kMissingNotLookedUp,  // `label` says why; the listed names still go
    kMissingNotCounted,   // `label` says why
    kTooManyMissing,      // `missing` of `entries`, more than `percent` allows
    // Warnings.
    kFolderNotFlushed,  // the folder `path`
    kOldFileNotFlushed,
    kClearedNotRecorded,  // `error`
    kOwnerChanged,        // `made`'s owner, not `old`'s
    kAclLost,             // `error`
    kAttributesLost,      // `error`
    kAttributeLost,       // the attribute `label`, `error`
    kNoLocks,             // the file system locks nothing (`error`)
    kWritersUnseen,       // not this user's: a lease cannot be taken
    kNoEntryLaidOut,      // no line is laid out as a file's entry
    // Notes of what the recovery did, or would do (`dryRun`).
    kSecondNameRemoved,         // `path`, `label` saying what it was
    kPutBack,                   // from `path`
    kBackupMadeFromLeftover,    // from `path`
    kUnfinishedRemoved,         // `path`
    kSecondNameLeftForNextRun,  // `path`
    kOverwritten,               // the older backup `path` was replaced
    // Progress: an entry, `label`, whose file is in no download folder.
    kMissingEntry,
    // Notes while a wait is under way: said before it, for as long as it
    // lasts.
    kWaitingForLock,    // held by `label` (none: another run); `seconds` left
    kWaitingForWriter,  // `seconds` left
    // Said even while a break is pending: where the contents are.
    kOldContentsAt,   // the new file has the DIR name, the old contents are in `path`
    kContentsAt,      // the DIR file's contents are in `path`
    kDirFileHeldNow,  // the DIR file's former contents, maybe another's save, are in `path`
  };

  explicit RewriteEvent(Kind kind) : kind(kind) {}

  Kind kind;
  const RewriteNames* names = nullptr;  // the rewrite's names
  const char* shown = nullptr;          // the DIR file, as listed
  const std::string* path = nullptr;
  const char* label = nullptr;
  SysError error;
  bool dryRun = false;
  const FileInfo* made = nullptr;  // the new file
  const FileInfo* old = nullptr;   // the DIR file as it was read
  // Of a wait: how long, and whether the file had the whole of the run's
  // wait to itself; `detail` says what of the run's wait is spent.
  int seconds = 0;
  bool whole = false;
  bool thisProgram = false;  // the holder is another run of this program
  const char* detail = "";
  // Of the entries whose file is missing: how many, of how many, against
  // the share that is allowed, in percent.
  uint64_t missing = 0, entries = 0;
  int percent = 0;
};

// Where a step hands what happened.
class RewriteEvents {
 public:
  virtual ~RewriteEvents() = default;
  virtual void tell(const RewriteEvent& event) = 0;
};

// The cleaner's words for what went wrong below it: each event, said as
// it is told, and what an attempt left unsaid.
class EventReporter final : public RewriteEvents {
 public:
  explicit EventReporter(Reporter& reporter) : reporter_(reporter) {}
  void tell(const RewriteEvent& event) override;
  // The failure of the walk or of the new file that ended `attempt`, if
  // any, under the DIR file as listed, `shown`; a line too long to be a
  // DIR-file line is first told in the program's traditional words.
  void sayAttempt(const Attempt& attempt, const char* shown);

 private:
  Reporter& reporter_;
};

#endif  // DIRWEED_DIRFILE_REWRITE_EVENT_H_
