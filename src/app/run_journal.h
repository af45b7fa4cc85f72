// One run's records in the journal: what the run was asked, and for each
// rewrite of a DIR file what it was, what it became and what it lost, so
// that --undo can later tell whether the file is still as the run left it
// and put its old contents back.
//
// Records, by type (fields in order):
//   run      kind ("weed" or "undo"), the run undone ("-" for none), the
//            to-remove list, the DIR list, the options, the byte of the
//            journal's lock file the run holds locked from this record to
//            its end ("-" for none; older versions wrote no such field, and
//            a field there that is no number counts as none), then any
//            further DIR lists
//   intent   attempt, DIR file, backup (both absolute), as listed, device
//            and inode of the old file
//   made     attempt, device and inode of the new file, made under its
//            working name (on hosts that cannot make it without a name)
//   removed  attempt, then the names taken out (or put back), in file order
//   new      attempt, then as done: the files about to be put in place
//   done     attempt, the new file's device, inode, size and checksum, the
//            backup's device, inode, size and checksum
//   ended    attempt: it is over without a done record (it failed, or the
//            file changed and is read again); what it left under the
//            working names still counts until a cleared record
//   cleared  DIR file (absolute): what earlier unfinished attempts at it
//            left under its working names was dealt with (a compaction
//            keeps it while it covers an attempt it keeps)
//   end      (none), or "stopped" after a break: the run is over
//   undone   the undo run's id; filed under the id of the run it undid
// A run that rewrites nothing writes nothing.
#ifndef DIRWEED_APP_RUN_JOURNAL_H_
#define DIRWEED_APP_RUN_JOURNAL_H_

#include <string>
#include <vector>

#include "app/journal.h"
#include "dirfile/rewrite_log.h"

class Platform;

class RunJournal : public RewriteLog {
 public:
  // `what` is the run record's fields but the lock's byte, which goes in
  // after the first kRunLockField; the journal must be open. Paths are
  // made absolute through `platform`.
  RunJournal(Platform& platform, Journal& journal, std::vector<std::string> what);

  Status intent(const RewriteNames& names, const char* shown, const FileInfo& old,
                bool flush) override;
  Status made(const FileInfo& made) override;
  Status knownFiles(const RewriteNames& names, KnownFiles* known) override;
  Status cleared(const RewriteNames& names) override;
  void removed(const char* name) override;
  Status newFile(const FileInfo& made, uint64_t madeSum, const FileInfo& old,
                 uint64_t oldSum) override;
  Status done(const FileInfo& made, uint64_t madeSum, const FileInfo& backup,
              uint64_t backupSum) override;
  Status ended() override;

  // At the end of a run, also one a break stopped (every rewrite it made
  // is recorded whole): the end record, and old runs dropped. Marks each
  // run of `undone` as undone first.
  bool finish(const std::vector<std::string>& undone = {}, bool stopped = false);
  const std::string& id() const { return id_; }

 private:
  Status start();
  Status append(const std::string& type, std::vector<std::string> fields, bool flush);
  bool flushNames();
  std::vector<std::string> files(const FileInfo& made, uint64_t madeSum, const FileInfo& backup,
                                 uint64_t backupSum) const;

  Platform& platform_;
  Journal& journal_;
  const std::string id_;
  std::vector<std::string> what_;
  bool started_ = false;
  uint64_t attempt_ = 0;
  bool underWay_ = false;  // the attempt's intent is recorded, its end not yet
  std::vector<std::string> names_;
  size_t namesBytes_ = 0;
  bool lost_ = false;  // a record could not be written
  File lock_;          // the run's byte of the lock file, from its run record to its end
};

// Where a run record names the byte of the lock file its run holds.
const size_t kRunLockField = 5;

// Whether `backup`, as an intent record gives it, is the backup this
// program names for the DIR file `file` (absolute): its own backup name,
// in any case (a DOS path's backup is found so), in the same folder. A
// record that names any other is not trusted.
bool namesItsOwnBackup(const std::string& file, const std::string& backup);

// The record fields of a file's identity and of a number.
std::string numberField(uint64_t value);
bool parseNumberField(const std::string& text, uint64_t* value);

#endif  // DIRWEED_APP_RUN_JOURNAL_H_
