#include "app/journal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "app/journal_trust.h"
#include "text/checksum.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/platform.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
// How often open() looks again at a run lock a compacting run holds.
const int kLockPollMs = 100;
// The bytes read from the journal at a time, and written to its new copy.
const size_t kBlock = 64 * 1024;
// The bytes of the lock file a run may lock for itself, chosen at random:
// far from the bytes Windows' shared run lock uses (at 2^62), and so many
// that two runs going at once seldom pick one, and then pick again.
const uint64_t kRunBytesFirst = uint64_t{1} << 40;
const uint64_t kRunBytes = uint64_t{1} << 32;
const int kRunByteTries = 16;

bool needsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '%'; }

void appendEscaped(const std::string& field, std::string* out) {
  if (field.empty()) {
    *out += '%';
    return;
  }
  for (unsigned char c : field) {
    if (needsEscape(c)) {
      *out += '%';
      *out += kHexDigits[c >> 4];
      *out += kHexDigits[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One blank-free token back to its bytes. Only the spelling encode gives is
// taken: no raw byte that it escapes, no escape of a byte it leaves alone,
// lower-case hex neither; so a line decodes to one record and encodes back
// to the same line.
bool unescape(const char* token, size_t n, std::string* field) {
  field->clear();
  if (n == 1 && token[0] == '%') return true;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(token[i]);
    if (c != '%') {
      if (needsEscape(c)) return false;
      *field += static_cast<char>(c);
      continue;
    }
    if (i + 2 >= n) return false;
    int high = hexValue(token[i + 1]);
    int low = hexValue(token[i + 2]);
    if (high < 0 || low < 0) return false;
    unsigned char byte = static_cast<unsigned char>(high << 4 | low);
    if (!needsEscape(byte)) return false;
    *field += static_cast<char>(byte);
    i += 2;
  }
  return true;
}

// Bytes of a line too long to be held, handed on as they are read.
using Spill = std::function<void(const char* bytes, size_t n)>;

// Reads an open file line by line, in blocks: a line is handed out without
// its "\n", and one longer than kJournalLineLimit is dropped whole (marked
// bad; its bytes go to `spill` when one is given), as is a last line that
// lacks its "\n".
class LineReader {
 public:
  explicit LineReader(File& file, Spill spill = nullptr)
      : file_(file), block_(kBlock), spill_(std::move(spill)) {}
  enum Result { kLine, kEnd, kError };
  // Why next() answered kError.
  SysError error() const { return error_; }

  Result next(std::string* line, bool* bad) {
    line->clear();
    bool overlong = false;
    bool started = false;
    for (;;) {
      if (at_ == size_) {
        if (ended_) {
          if (!started) return kEnd;
          *bad = true;
          return kLine;
        }
        const ::Result<long> got = file_.read(block_.data(), block_.size());
        if (!got) {
          error_ = got.error();
          return kError;
        }
        if (got.value() == 0) {
          ended_ = true;
          continue;
        }
        at_ = 0;
        size_ = static_cast<size_t>(got.value());
      }
      started = true;
      const char* start = block_.data() + at_;
      const char* end = static_cast<const char*>(std::memchr(start, '\n', size_ - at_));
      size_t n = end ? static_cast<size_t>(end - start) : size_ - at_;
      if (!overlong && line->size() + n > kJournalLineLimit) {
        overlong = true;
        if (spill_) spill_(line->data(), line->size());
        line->clear();
        line->shrink_to_fit();
      }
      if (!overlong)
        line->append(start, n);
      else if (spill_)
        spill_(start, n);
      at_ += n;
      if (end) {
        ++at_;
        *bad = overlong;
        return kLine;
      }
    }
  }

 private:
  File& file_;
  std::vector<char> block_;
  Spill spill_;
  size_t at_ = 0;
  size_t size_ = 0;
  bool ended_ = false;
  SysError error_;
};

// Calls `visit` for each line of the journal at `path` but the empty ones,
// with its record, or null for a line that does not decode (a line too
// long to hold is handed out empty, its bytes to `spill` first). `visit`
// returning false ends the walk. A missing journal has no lines.
Status walkLines(
    Platform& platform, const std::string& path,
    const std::function<bool(const std::string& line, const JournalRecord* record)>& visit,
    Spill spill = nullptr) {
  File file = File::openRead(platform, path.c_str());
  if (!file) return file.error().is(ENOENT) ? Status::ok() : Status(file.error());
  LineReader reader(file, std::move(spill));
  std::string line;
  JournalRecord record;
  for (;;) {
    bool bad = false;
    LineReader::Result got = reader.next(&line, &bad);
    if (got == LineReader::kEnd) break;
    if (got == LineReader::kError) return Status(reader.error());
    if (!bad && line.empty()) continue;
    bool valid = !bad && decodeJournalRecord(line, &record);
    if (!visit(line, valid ? &record : nullptr)) break;
  }
  return Status::ok();
}

// Names in the order they were last put at the back, each once.
class OrderedNames {
 public:
  bool contains(const std::string& name) const { return where_.count(name) > 0; }
  size_t size() const { return order_.size(); }
  // Puts `name` at the back, moving it there when it is in already.
  void toBack(const std::string& name) {
    auto found = where_.find(name);
    if (found != where_.end()) {
      order_.splice(order_.end(), order_, found->second);
      return;
    }
    order_.push_back(name);
    where_[name] = std::prev(order_.end());
  }
  void erase(const std::string& name) {
    auto found = where_.find(name);
    if (found == where_.end()) return;
    order_.erase(found->second);
    where_.erase(found);
  }
  void dropFront() {
    where_.erase(order_.front());
    order_.pop_front();
  }

 private:
  std::list<std::string> order_;
  std::unordered_map<std::string, std::list<std::string>::iterator> where_;
};

// Which runs a compaction keeps, learnt in one pass over the records with
// a bounded number of run ids in memory: the last `keep` finished runs (by
// where their end record stands) and the newest unfinished ones (by their
// latest record). A run pushed out of either may come back in when a later
// record names it; whether anything is dropped in the end is told by the
// copy.
class RunTally {
 public:
  explicit RunTally(size_t keep) : keep_(keep) {}

  void see(const JournalRecord& record) {
    // Kept or not for what it covers, not for its run (see coversKept).
    if (record.type == kJournalClearedType) return;
    if (record.type == kJournalHeaderType) return;  // of no run
    if (record.type == kJournalEndType) {
      unfinished_.erase(record.run);
      finished_.toBack(record.run);
      if (finished_.size() > keep_) {
        finished_.dropFront();
        pushedOut_ = true;
      }
      return;
    }
    if (finished_.contains(record.run)) return;
    unfinished_.toBack(record.run);
    if (unfinished_.size() > kUnfinishedRunsKept) {
      unfinished_.dropFront();
      pushedOut_ = true;
    }
  }

  bool keeps(const std::string& run) const {
    return finished_.contains(run) || unfinished_.contains(run);
  }
  // False when every run seen is kept.
  bool pushedOut() const { return pushedOut_; }

 private:
  size_t keep_;
  OrderedNames finished_;
  OrderedNames unfinished_;
  bool pushedOut_ = false;
};

// The DIR files of the kept attempts since that file's last cleared
// record, seen in file order as the copy goes: a cleared record is kept
// while it covers one of them, whatever becomes of its own run.
class CoveredAttempts {
 public:
  void see(const JournalRecord& record, bool kept) {
    if (kept && record.type == kJournalIntentType && record.fields.size() > 1)
      files_.insert(record.fields[1]);
  }
  // At a cleared record: whether it covers a kept attempt. The attempts
  // before it are covered from here on, kept record or not.
  bool coversKept(const JournalRecord& cleared) {
    return !cleared.fields.empty() && files_.erase(cleared.fields[0]) > 0;
  }

 private:
  std::unordered_set<std::string> files_;
};

// Makes the folder `folder` and those above it that are missing.
Status makeFolders(Platform& platform, const std::string& folder, int depth = 0) {
  FileInfo info;
  const Status looked = platform.pathInfo(folder.c_str(), true, &info);
  if (looked) {
    if (info.kind == FileInfo::kDirectory) return Status::ok();
    return Status::failure(ENOTDIR);
  }
  if (!looked.is(ENOENT)) return looked;
  const std::string parent = hostFolderOf(folder);
  // A root that is not there (a drive, a share) is not made.
  if (parent == folder || depth > 1000) return Status::failure(ENOENT);
  const Status above = makeFolders(platform, parent, depth + 1);
  if (!above) return above;
  // A folder just made lasts only once its parent is on disk too (a parent
  // this user may not read cannot be flushed, and is left as it is).
  const Status made = platform.makeFolder(folder.c_str());
  if (made) {
    const Status synced = platform.syncFolder(parent.c_str());
    return synced.is(EACCES) ? Status::ok() : synced;
  }
  if (!made.is(EEXIST)) return made;
  // Another run made it meanwhile.
  if (platform.pathInfo(folder.c_str(), true, &info) && info.kind == FileInfo::kDirectory)
    return Status::ok();
  return Status::failure(ENOTDIR);
}

// What a step refused for a reason problem() gives in words: the
// failure's own reason says nothing more.
Status refused() { return Status::failure(EACCES); }

// Days since 1970-01-01 to the civil date (the proleptic Gregorian
// calendar).
void civilFromDays(int64_t days, int* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) /
                             365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// 32 bits of the system's randomness, or, where it has none to give, of
// the clocks and an address of this run.
uint32_t randomPart() {
  try {
    std::random_device device;
    return static_cast<uint32_t>(device());
  } catch (...) {
    Checksum mix;
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    const void* here = &mix;
    mix.add(&now, sizeof now);
    mix.add(&here, sizeof here);
    return static_cast<uint32_t>(mix.value());
  }
}

}  // namespace

std::string encodeJournalRecord(const JournalRecord& record) {
  std::string line;
  appendEscaped(record.type, &line);
  line += ' ';
  appendEscaped(record.run, &line);
  for (const std::string& field : record.fields) {
    line += ' ';
    appendEscaped(field, &line);
  }
  const uint64_t sum = checksumOf(line);
  line += ' ';
  line += checksumHex(sum);
  line += '\n';
  return line;
}

bool decodeJournalRecord(const std::string& line, JournalRecord* record) {
  const size_t blank = line.rfind(' ');
  if (blank == std::string::npos) return false;
  uint64_t sum = 0;
  if (!parseChecksumHex(line.substr(blank + 1), &sum)) return false;
  if (checksumOf(line.data(), blank) != sum) return false;
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos || end > blank) end = blank;
    if (end == start) return false;  // an empty token: two blanks, or one at the start
    tokens.emplace_back();
    if (!unescape(line.data() + start, end - start, &tokens.back())) return false;
    if (end == blank) break;
    start = end + 1;
  }
  if (tokens.size() < 2) return false;
  record->type = std::move(tokens[0]);
  record->run = std::move(tokens[1]);
  record->fields.assign(std::make_move_iterator(tokens.begin() + 2),
                        std::make_move_iterator(tokens.end()));
  return true;
}

std::string newRunId() {
  static std::atomic<unsigned> made{0};
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const int64_t msPerDay = 86400000;
  int64_t days = ms / msPerDay;
  int64_t inDay = ms % msPerDay;
  if (inDay < 0) {
    inDay += msPerDay;
    --days;
  }
  int year;
  unsigned month, day;
  civilFromDays(days, &year, &month, &day);
  char id[96];
  std::snprintf(id, sizeof id, "%04d%02u%02uT%02d%02d%02d.%03dZ-%d-%u-%08x", year, month, day,
                static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000),
                hostProcessId(), ++made, static_cast<unsigned>(randomPart()));
  return id;
}

Journal::~Journal() { close(); }

std::string Journal::defaultPath(Platform& platform, std::string* why) {
  std::string reason;
  const std::string folder = hostStateFolder(platform, &reason);
  if (folder.empty()) {
    if (why) *why = reason;
    return std::string();
  }
  return hostPathIn(hostPathIn(folder, "dirweed"), "journal");
}

Status Journal::open(const std::string& path) {
  close();
  problem_.clear();
  path_ = path;
  const Status made = makeFolders(platform_, hostFolderOf(path_));
  if (!made) return made;
  const Status folder = useFolderOf(path);
  if (!folder) return folder;
  // Looked at before the lock file is made beside it.
  FileInfo info;
  const Reasoned<Presence> there = presenceOf(platform_, path_.c_str(), &info);
  if (there == Presence::kUnknown) return Status(there.error());
  if (there == Presence::kPresent) {
    const Status usable = mayUse(info);
    if (!usable) return usable;
  }
  Status opened = takeRunLock();
  if (opened && !trustJournalFile(platform_, path_ + ".lock", "the journal's lock file", &problem_))
    opened = refused();
  if (opened) opened = openFile();
  if (!opened) close();
  return opened;
}

Status Journal::useForReading(const std::string& path) {
  close();
  problem_.clear();
  path_ = path;
  FileInfo info;
  const Reasoned<Presence> there = presenceOf(platform_, path.c_str(), &info);
  if (there == Presence::kAbsent) return Status::ok();  // it holds no record
  if (there == Presence::kUnknown) return Status(there.error());
  const Status folder = useFolderOf(path);
  if (!folder) return folder;
  return mayUse(info);
}

// Whether the journal there, which `info` describes, may be used: a file
// of its user's that holds records.
Status Journal::mayUse(const FileInfo& info) {
  if (info.kind != FileInfo::kRegular)
    return Status::failure(info.kind == FileInfo::kLink ? ELOOP : EINVAL);
  if (!trustJournalFile(platform_, path_, "the journal", &problem_)) return refused();
  bool journal = true;
  if (info.size > 0) {
    const Status probed = isAJournal(&journal);
    if (!probed) return probed;
  }
  return journal ? Status::ok() : refused();
}

// The journal is named by its folder's resolved path from here on, once
// that folder and those above it passed: a link on the way, which someone
// could point elsewhere, is not followed again.
Status Journal::useFolderOf(const std::string& path) {
  const std::string given = hostFolderOf(path);
  std::string folder;
  const Status resolved = platform_.resolvePath(given.c_str(), &folder);
  if (!resolved) return resolved;
  // Spelt as given where nothing on the way was a link.
  path_ = folder == given ? path : hostPathIn(folder, hostBaseNameOf(path));
  if (!trustJournalFolders(platform_, folder, path_, &problem_)) return refused();
  return Status::ok();
}

// Whether any of the first kJournalProbeLines non-empty lines of the
// journal is a record; the file is not one of this program's journals
// when none is. A failure when it cannot be read.
Status Journal::isAJournal(bool* journal) {
  // A journal whose header a crash cut short holds that part of it alone.
  const std::string header = encodeJournalRecord({kJournalHeaderType, "-", {"1"}});
  size_t lines = 0;
  bool found = false;
  bool tornHeader = false;
  const Status walked =
      walkLines(platform_, path_, [&](const std::string& line, const JournalRecord* record) {
        found = record != nullptr;
        tornHeader = lines == 0 && line.size() < header.size() &&
                     header.compare(0, line.size(), line) == 0;
        return !found && ++lines < kJournalProbeLines;
      });
  if (!walked) return walked;
  // Line ends alone hold nothing a journal could lose.
  *journal = found || lines == 0 || (lines == 1 && tornHeader);
  if (!*journal)
    problem_ = path_ + ": is not a journal of dirweed (none of its first " +
               std::to_string(kJournalProbeLines) +
               " lines is a record of one), and is left as it is; give the journal a file of "
               "its own with --journal FILE";
  return Status::ok();
}

Status Journal::takeRunLock() {
  const std::string lockPath = path_ + ".lock";
  File lockFile = File::openAppend(platform_, lockPath.c_str());
  if (!lockFile) return Status(lockFile.error());
  // A compacting run holds the lock exclusively for as long as it rewrites
  // the journal; appending to the file it is about to replace would lose
  // the record.
  Reasoned<Platform::LockResult> locked = Platform::kBusy;
  SysError error;
  for (int waited = 0;; waited += kLockPollMs) {
    locked = lockFile.lock(&lockHeld_, true);
    error = locked.error();
    if (locked != Platform::kBusy) break;
    if (waited >= kLockWaitMs) {
      error = SysError(EWOULDBLOCK);
      break;
    }
    const Status paused = platform_.pause(kLockPollMs);
    if (!paused) {
      error = paused.error();
      break;
    }
  }
  lockFile.close();
  // Without locks on this file system runs are not kept apart; a
  // compaction then never starts.
  return Status::from(locked == Platform::kLocked || locked == Platform::kNoLocks, error);
}

Status Journal::openFile() {
  file_ = File::openAppend(platform_, path_.c_str());
  if (!file_) return Status(file_.error());
  FileInfo info;
  const Status looked = file_.info(&info);
  if (!looked) return looked;
  if (info.kind != FileInfo::kRegular) return Status::failure(EINVAL);
  // Its folder passed, so the name still gives the file that was opened.
  if (!trustJournalFile(platform_, path_, "the journal", &problem_)) return refused();
  if (info.size == 0) {
    // A journal just made lasts only once its folder is on disk too.
    const Status synced = platform_.syncFolder(hostFolderOf(path_).c_str());
    if (!synced) return synced;
    return append({kJournalHeaderType, "-", {"1"}}, false);
  }
  bool journal = false;
  const Status probed = isAJournal(&journal);
  if (!probed) return probed;
  return journal ? Status::ok() : refused();
}

Status Journal::append(const JournalRecord& record, bool flush) {
  if (!file_) return Status::failure(EBADF);
  std::string line = encodeJournalRecord(record);
  if (line.size() - 1 > kJournalLineLimit) return Status::failure(EFBIG);
  // Whatever the last append left, this one's or another run's (a record
  // cut short by a full disk ends in no "\n"), the record starts a line of
  // its own.
  line.insert(line.begin(), '\n');
  return file_.appendRecord(line.data(), line.size(), flush);
}

Status Journal::read(const std::function<bool(const JournalRecord&)>& take, uint64_t* skipped) {
  if (skipped) *skipped = 0;
  if (path_.empty()) return Status::failure(EBADF);
  uint64_t bad = 0;
  const Status ok =
      walkLines(platform_, path_, [&](const std::string&, const JournalRecord* record) {
        if (!record) {
          ++bad;
          return true;
        }
        if (record->type == kJournalHeaderType) return true;
        return take(*record);
      });
  if (skipped) *skipped = bad;
  return ok;
}

Status Journal::compact(size_t keep) {
  if (path_.empty()) return Status::failure(EBADF);
  // Started in a break, it would let go of the run lock and not get it back.
  if (platform_.breakPending()) return Status::failure(EINTR);
  const bool wasOpen = isOpen();
  // This run's own shared lock would keep its exclusive one out.
  close();
  Status ok;
  const std::string lockPath = path_ + ".lock";
  File lockFile = File::openAppend(platform_, lockPath.c_str());
  if (!lockFile) {
    ok = Status(lockFile.error());
  } else {
    File held;
    const Reasoned<Platform::LockResult> locked = lockFile.lock(&held, false);
    lockFile.close();
    if (locked == Platform::kLocked) {
      ok = rewrite(keep);
      held.close();
    } else if (locked == Platform::kLockFailed) {
      ok = Status(locked.error());
    }
  }
  if (wasOpen) {
    const Status reopened = open(path_);
    if (ok && !reopened) ok = reopened;
  }
  return ok;
}

Status Journal::rewrite(size_t keep) {
  RunTally tally(keep);
  uint64_t valid = 0;
  uint64_t headers = 0;
  const Status tallied =
      walkLines(platform_, path_, [&](const std::string&, const JournalRecord* record) {
        if (!record) return true;
        ++valid;
        if (record->type == kJournalHeaderType) ++headers;
        tally.see(*record);
        return true;
      });
  if (!tallied) return tallied;
  if (!tally.pushedOut() && headers <= 1) return Status::ok();

  const std::string newPath = path_ + ".new";
  // Left by a compaction that did not finish; no other run touches it
  // while this one holds the lock exclusively.
  const Status removed = platform_.remove(newPath.c_str());
  if (!removed && !removed.is(ENOENT)) return removed;
  File out = File::createNew(platform_, newPath.c_str());
  if (!out) return Status(out.error());
  std::string block;
  uint64_t copied = 0;
  // Why the copy could not be written, once it could not.
  Status written;
  auto flushBlock = [&]() {
    const ::Result<long> put = out.write(block.data(), block.size());
    if (!put)
      written = put.status();
    else if (put.value() != static_cast<long>(block.size()))
      written = Status::failure(ENOSPC);  // a short count: the disk is full
    block.clear();
    return static_cast<bool>(written);
  };
  CoveredAttempts covered;
  bool headerKept = false;
  auto spill = [&](const char* bytes, size_t n) {
    if (!written) return;
    block.append(bytes, n);
    if (block.size() >= kBlock) flushBlock();
  };
  Status ok = walkLines(
      platform_, path_,
      [&](const std::string& line, const JournalRecord* record) {
        // A line it cannot read may be anyone's: it stays where it is.
        bool kept = true;
        if (record && record->type == kJournalHeaderType) {
          kept = !headerKept;
          headerKept = true;
        } else if (record) {
          kept = tally.keeps(record->run);
          if (record->type == kJournalClearedType) kept = covered.coversKept(*record) || kept;
          covered.see(*record, kept);
        }
        if (!kept) return true;
        if (record) ++copied;
        block += line;
        block += '\n';
        return block.size() < kBlock || flushBlock();
      },
      spill);
  if (ok && written && !block.empty()) flushBlock();
  if (ok) ok = written;
  const bool dropsNothing = ok && copied == valid;
  if (ok && !dropsNothing) ok = out.sync();
  const Status closed = out.close();
  if (ok && !closed) ok = closed;
  if (ok && !dropsNothing) ok = platform_.renameReplacing(newPath.c_str(), path_.c_str());
  if (!ok || dropsNothing) {
    platform_.remove(newPath.c_str());
    return ok;
  }
  return platform_.syncFolder(hostFolderOf(path_).c_str());
}

Status Journal::lockRun(File* held, uint64_t* byte) {
  if (!isOpen()) return Status::failure(EBADF);
  const std::string lockPath = path_ + ".lock";
  File lockFile = File::openAppend(platform_, lockPath.c_str());
  if (!lockFile) return Status(lockFile.error());
  for (int tries = 0; tries < kRunByteTries; ++tries) {
    const uint64_t draw = uint64_t{randomPart()} << 32 | randomPart();
    const uint64_t offset = kRunBytesFirst + draw % kRunBytes;
    const Reasoned<Platform::LockResult> locked = lockFile.lockByte(offset, held);
    if (locked == Platform::kLocked) {
      *byte = offset;
      return Status::ok();
    }
    if (locked != Platform::kBusy) return Status(locked.error());
  }
  return Status::failure(EWOULDBLOCK);
}

bool Journal::runHolds(uint64_t byte) {
  const std::string lockPath = path_ + ".lock";
  File lockFile = File::openRead(platform_, lockPath.c_str());
  return lockFile && lockFile.byteLocked(byte) == Platform::kByteHeld;
}

void Journal::close() {
  file_.close();
  lockHeld_.close();
}
