// The run journal: one text file of records, appended by every run, read
// back to undo one. Each record is one line that carries its own checksum,
// so a record torn by a crash or damaged on disk is seen and skipped;
// every record is written in one append, so runs that append at once never
// mix their records. A run lock beside the journal keeps the compaction at
// the end of a run, which drops old runs, away from runs still appending;
// in the same lock file each run holds one byte locked while it goes, so
// that a run still going is told from one that was killed.
#ifndef DIRWEED_APP_JOURNAL_H_
#define DIRWEED_APP_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"

// One record: a type word, the id of the run it belongs to, and fields (any
// bytes, any count).
struct JournalRecord {
  std::string type;
  std::string run;
  std::vector<std::string> fields;

  bool operator==(const JournalRecord& other) const {
    return type == other.type && run == other.run && fields == other.fields;
  }
};

// The longest line a journal holds, its "\n" left out. append() refuses a
// record whose line would be longer; read() skips a longer line whole, as
// one bad record.
const size_t kJournalLineLimit = 1 << 20;
// The type of the record that ends a run: a run with one is finished.
inline constexpr char kJournalEndType[] = "end";
// A record of this type (its first field a DIR file) says that what the
// earlier attempts at the file left was dealt with: it covers every
// record of kJournalIntentType before it whose second field names the file.
inline constexpr char kJournalClearedType[] = "cleared";
inline constexpr char kJournalIntentType[] = "intent";
// The type of the record a journal starts with, of no run ("-"), its one
// field the journal's format ("1"). Journals of older versions lack it.
inline constexpr char kJournalHeaderType[] = "journal";
// How many of a file's first non-empty lines open() reads for a record
// before it takes the file for something else than a journal.
const size_t kJournalProbeLines = 16;
// How many of the newest unfinished runs a compaction keeps at most.
const size_t kUnfinishedRunsKept = 100;

// One line: type, run and the fields, each escaped (every byte <= 0x20,
// >= 0x7F and '%' as %XX, in upper-case hex; an empty one as a lone "%"),
// separated by blanks, then the checksum (checksumHex of XXH64 over
// everything before the blank that precedes it), then "\n".
std::string encodeJournalRecord(const JournalRecord& record);
// `line` without its "\n". False (and `*record` untouched) when the
// checksum does not match or the line is not of the shape encode gives.
bool decodeJournalRecord(const std::string& line, JournalRecord* record);
// A fresh run id, unique across processes and runs: the time (UTC, to the
// millisecond), the process id, a count within the process and a random
// part, as in "20240521T101530.123Z-4242-1-9f3a0c7e". It holds no byte
// that needs escaping.
std::string newRunId();

class Journal {
 public:
  // Works through `platform`, which must outlive it.
  explicit Journal(Platform& platform) : platform_(platform) {}
  ~Journal();  // closes its files, releases its lock
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The default journal: <hostStateFolder()>/dirweed/journal, in the
  // environment `platform` gives. Empty, with *why set, when the
  // environment names no folder.
  static std::string defaultPath(Platform& platform, std::string* why);

  // Opens the journal at `path` for appending (closing one open before).
  // A missing folder is made 0700, its parents too as needed; a missing
  // journal is made 0600 and given its header record. The journal is then
  // known by its folder's resolved path (path() tells it), so that no link
  // on the way is followed again. Takes the run lock first: a shared lock
  // on "<path>.lock" (made 0600 beside it), held until close() or
  // destruction; while another run compacts it waits, polling, up to
  // kLockWaitMs (then EWOULDBLOCK), and a break ends the wait (EINTR).
  // Neither the journal nor its lock file may be a symbolic link. A
  // failure, with nothing printed, when it cannot; a failure with
  // problem() saying why, in a line for the sysop, when the journal, its
  // lock file or a folder above them fails the checks of journal_trust.h,
  // or the journal is a file of another kind: one that is not empty and
  // of whose first kJournalProbeLines non-empty lines none is a record.
  Status open(const std::string& path);
  bool isOpen() const { return file_.isOpen(); }
  // Names the journal at `path` for read() alone: nothing is made, opened
  // or locked, as a dry run wants. A journal that is there must pass the
  // same checks as for open(): a failure, with problem() set, when it does
  // not, or with the host's reason when they could not be made.
  Status useForReading(const std::string& path);
  // Why open() or useForReading() refused the journal; empty when they
  // failed for an error of the host's or did not fail.
  const std::string& problem() const { return problem_; }

  // Appends one record in one write; with `flush`, it is on stable storage
  // when this returns. Runs even while a break is pending. A failure is
  // EBADF when not open, EFBIG for a record longer than
  // kJournalLineLimit, else what the write or the flush met. Every record
  // starts with a "\n" of its own, so that one written after an append cut
  // short, of this run or another, is still a line of its own.
  Status append(const JournalRecord& record, bool flush);

  // Locks a byte of the lock file of its own for the run, one that no
  // other run holds, until `*held` is closed or the process ends: while
  // it is held, runHolds() of it answers true in every other process.
  // `*byte` is the byte, for the run record. A failure when the journal is
  // not open, the file system has no such locks, or no free byte came up
  // in a few tries (EWOULDBLOCK).
  Status lockRun(File* held, uint64_t* byte);
  // Whether a run holds the byte `byte` of the lock file locked, as
  // lockRun() locks it; false also where that cannot be told (no lock file,
  // a file system without such locks). Takes nothing: a dry run may ask.
  bool runHolds(uint64_t byte);

  // Calls `take` for every valid record but the header, in file order,
  // read through a handle of its own (the journal must have been opened). Lines that do
  // not decode (a torn last record after a crash is the usual one; a last
  // line without its "\n" counts as torn) are skipped and counted in
  // *skipped; empty lines are passed over. `take` returning false stops
  // the walk early. A journal that is not there holds no record. A
  // failure on a read error.
  Status read(const std::function<bool(const JournalRecord&)>& take, uint64_t* skipped = nullptr);

  // At the end of a run: when no other run holds the run lock (it lets go
  // of its own and tries for the exclusive one without waiting; when that
  // is busy, or the file system has no locks, it does nothing and returns
  // true), drops every run but the unfinished ones and the last `keep`
  // finished ones. A line that does not decode is kept where it stands, as
  // it is (a last line gets its "\n"): it is not this program's to drop;
  // so is the first header record (later ones go). A run is finished
  // once it has a record of type kJournalEndType, and "last" goes by where
  // that record stands; a run's records are those whose `run` is its id.
  // Of the unfinished runs, the kUnfinishedRunsKept newest (by their
  // latest record other than a kJournalClearedType one) are kept. A
  // kJournalClearedType record of a run dropped stays as long as a record
  // it covers is kept, so that what it said still holds for that attempt.
  // Kept records keep their order and bytes.
  // Memory stays bounded whatever the journal's size: one pass finds the
  // runs to keep, a second copies their records to "<path>.new" (0600),
  // which is flushed and renamed over the journal, its folder flushed.
  // With nothing to drop, nothing is rewritten. A journal open before is
  // open again afterwards, its shared lock taken anew. Works on the path
  // of the last open() even after close(). A failure leaves the journal
  // with all its records, or only those kept.
  Status compact(size_t keep = 10);

  void close();
  // The path of the last open(), kept after close().
  const std::string& path() const { return path_; }

  // How long open() waits for a compacting run at most.
  static constexpr int kLockWaitMs = 120000;

 private:
  Status takeRunLock();
  Status openFile();
  Status rewrite(size_t keep);
  Status useFolderOf(const std::string& path);
  Status isAJournal(bool* journal);
  Status mayUse(const FileInfo& info);

  Platform& platform_;
  std::string path_;
  File file_;
  File lockHeld_;  // holds the shared run lock
  std::string problem_;
};

#endif  // DIRWEED_APP_JOURNAL_H_
