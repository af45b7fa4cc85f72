#include "app/run_journal.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "dirfile/backup_name.h"
#include "names/entry_name.h"
#include "text/checksum.h"
#include "platform/host_path.h"
#include "platform/platform.h"

namespace {

// The intent's mark of an attempt that makes its new file under its name.
const char kNamedMark[] = "named";

// Names go into records of about this many bytes, so that no record grows
// with the number of entries a file loses.
const size_t kNamesPerRecordBytes = 4000;

// The path as the host names it from anywhere: an undo may run in another
// folder.
std::string absolute(Platform& platform, const std::string& path, bool isFolder) {
  // A file that cannot be resolved is named through its folder instead. isFolder ends the
  // recursion after that one step: a folder that cannot be resolved either is used as given.
  std::string resolved;
  if (platform.resolvePath(path.c_str(), &resolved)) return resolved;
  if (isFolder) return path;
  return hostPathIn(absolute(platform, hostFolderOf(path), true), hostBaseNameOf(path));
}

}  // namespace

bool namesItsOwnBackup(const std::string& file, const std::string& backup) {
  std::string own;
  std::string problem;
  const std::string base = hostBaseNameOf(file);
  return !base.empty() && makeBackupName(base.c_str(), &own, &problem) &&
         hostFolderOf(backup) == hostFolderOf(file) &&
         compareIgnoringCase(hostBaseNameOf(backup).c_str(), own.c_str()) == 0;
}

std::string numberField(uint64_t value) { return std::to_string(value); }

bool parseNumberField(const std::string& text, uint64_t* value) {
  // The largest uint64_t, 18446744073709551615, has 20 digits. On any refusal *value keeps what it
  // held.
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t next = result * 10 + static_cast<uint64_t>(c - '0');
    // Unsigned overflow wraps, so dividing back no longer gives the old result. With
    // 1844674407370955161 read and a 6 next, the sum wraps to 0, and 0 / 10 differs.
    if (next / 10 != result) return false;
    result = next;
  }
  *value = result;
  return true;
}

RunJournal::RunJournal(Platform& platform, Journal& journal, std::vector<std::string> what)
    : platform_(platform), journal_(journal), id_(newRunId()), what_(std::move(what)) {}

// The run record, the run's lock taken first: an undo that finds the
// run record without an end record looks at the lock to tell whether the
// run is still going. Where no byte can be locked the run goes on as
// older versions went, taken for killed until it ends.
Status RunJournal::start() {
  started_ = true;
  uint64_t byte = 0;
  std::vector<std::string> fields = what_;
  const bool locked = journal_.lockRun(&lock_, &byte);
  fields.insert(fields.begin() + static_cast<long>(std::min(kRunLockField, fields.size())),
                locked ? numberField(byte) : "-");
  const Status appended = journal_.append({"run", id_, std::move(fields)}, false);
  if (appended) return appended;
  started_ = false;
  lock_.close();
  return appended;
}

Status RunJournal::append(const std::string& type, std::vector<std::string> fields, bool flush) {
  if (!started_) {
    const Status started = start();
    if (!started) return started;
  }
  const Status appended = journal_.append({type, id_, std::move(fields)}, flush);
  if (!appended) lost_ = true;
  return appended;
}

Status RunJournal::intent(const RewriteNames& names, const char* shown, const FileInfo& old,
                          bool named) {
  ++attempt_;
  names_.clear();
  namesBytes_ = 0;
  const std::string file = absolute(platform_, names.file, false);
  const std::string backup =
      hostPathIn(absolute(platform_, names.folder, true), hostBaseNameOf(names.backup));
  std::vector<std::string> fields = {
      numberField(attempt_), file, backup, shown, numberField(old.device), numberField(old.inode)};
  if (named) fields.push_back(kNamedMark);
  // A record that failed may still have reached the file.
  underWay_ = true;
  return append("intent", std::move(fields), named);
}

Status RunJournal::ended() {
  if (!underWay_) return Status::ok();
  underWay_ = false;
  flushNames();
  return append("ended", {numberField(attempt_)}, true);
}

Status RunJournal::made(const FileInfo& made) {
  return append("made", {numberField(attempt_), numberField(made.device), numberField(made.inode)},
                true);
}

Status RunJournal::cleared(const RewriteNames& names) {
  return append("cleared", {absolute(platform_, names.file, false)}, true);
}

// One pass over the journal: an attempt at the file counts from its intent
// until its done record, or until a cleared record of the file. Only the
// latest attempt may have left a new file nothing names: any earlier one
// was followed by another at the same file, which cleared what it left.
Status RunJournal::knownFiles(const RewriteNames& names, KnownFiles* known) {
  const std::string file = absolute(platform_, names.file, false);
  using Id = KnownFiles::Id;
  struct Pending {
    bool named = false;
    bool identified = false;  // the new file's identity was recorded
  };
  std::map<std::pair<std::string, std::string>, Pending> pending;  // (run, attempt)
  auto id = [](const JournalRecord& r, size_t at, Id* out) {
    return r.fields.size() > at + 1 && parseNumberField(r.fields[at], &out->first) &&
           parseNumberField(r.fields[at + 1], &out->second);
  };
  // The size and checksum after a device and inode at `at`.
  auto bytes = [](const JournalRecord& r, size_t at, KnownFiles::Bytes* out) {
    return r.fields.size() > at + 3 && parseNumberField(r.fields[at + 2], &out->size) &&
           parseChecksumHex(r.fields[at + 3], &out->sum);
  };
  std::map<std::pair<std::string, std::string>, KnownFiles> byAttempt;
  // The latest attempt at the file, and whether it can no longer have left
  // a file unnamed: it recorded its new file's bytes, or its end, or its
  // run ended (a run writes nothing after its end record).
  std::pair<std::string, std::string> latest;
  bool latestSettled = true;
  const Status read = journal_.read([&](const JournalRecord& r) {
    if (r.type == kJournalEndType) {
      if (r.run == latest.first) latestSettled = true;
      return true;
    }
    if (r.type == "cleared") {
      // Every pending attempt is one at this file.
      if (!r.fields.empty() && r.fields[0] == file) {
        pending.clear();
        byAttempt.clear();
        latestSettled = true;
      }
      return true;
    }
    if (r.fields.empty()) return true;
    const auto key = std::make_pair(r.run, r.fields[0]);
    if (r.type == "intent") {
      Id old;
      // One that names another backup than the file's own was not written
      // by this program: what it names is not taken for a run's.
      if (r.fields.size() >= 6 && r.fields[1] == file && namesItsOwnBackup(file, r.fields[2]) &&
          id(r, 4, &old)) {
        pending[key] = Pending{r.fields.size() > 6 && r.fields[6] == kNamedMark, false};
        byAttempt[key].olds[old];
        latest = key;
        latestSettled = false;
      }
      return true;
    }
    if (key == latest && (r.type == "new" || r.type == "done" || r.type == "ended"))
      latestSettled = true;
    auto attempt = pending.find(key);
    if (attempt == pending.end()) return true;
    KnownFiles& files = byAttempt[key];
    Id fresh;
    Id old;
    KnownFiles::Bytes freshBytes;
    KnownFiles::Bytes oldBytes;
    if (r.type == "made" && id(r, 1, &fresh)) {
      files.news[fresh];
      attempt->second.identified = true;
    } else if (r.type == "new" && id(r, 1, &fresh) && bytes(r, 1, &freshBytes) && id(r, 5, &old) &&
               bytes(r, 5, &oldBytes)) {
      files.news[fresh].bytes.push_back(freshBytes);
      files.olds[old].bytes.push_back(oldBytes);
      attempt->second.identified = true;
    } else if (r.type == "done") {
      pending.erase(attempt);
      byAttempt.erase(key);
    } else if (r.type == "ended") {
      // Its new file is gone. One known by its number alone, its bytes
      // never recorded, is forgotten with it: a file made since may have
      // been given that number.
      for (auto f = files.news.begin(); f != files.news.end();)
        f = f->second.bytes.empty() ? files.news.erase(f) : std::next(f);
    }
    return true;
  });
  if (!read) return read;
  auto unsettled = pending.find(latest);
  if (!latestSettled && unsettled != pending.end() && unsettled->second.named)
    known->latestNew = KnownFiles::Unsettled{true, unsettled->second.identified};
  for (const auto& attempt : byAttempt) {
    for (const auto& f : attempt.second.olds) {
      auto& into = known->olds[f.first].bytes;
      into.insert(into.end(), f.second.bytes.begin(), f.second.bytes.end());
    }
    for (const auto& f : attempt.second.news) {
      auto& into = known->news[f.first].bytes;
      into.insert(into.end(), f.second.bytes.begin(), f.second.bytes.end());
    }
  }
  return Status::ok();
}

void RunJournal::removed(const char* name) {
  names_.push_back(name);
  // The extra 1 counts each name's separator. Names of 12 characters count 13 each, so the 308th
  // brings the sum to 4004 and sends the batch out.
  namesBytes_ += names_.back().size() + 1;
  if (namesBytes_ >= kNamesPerRecordBytes) flushNames();
}

bool RunJournal::flushNames() {
  if (names_.empty()) return true;
  std::vector<std::string> fields;
  fields.reserve(names_.size() + 1);
  fields.push_back(numberField(attempt_));
  for (std::string& name : names_) fields.push_back(std::move(name));
  // Emptied before the append, so a batch that fails is not tried again with the next one.
  names_.clear();
  namesBytes_ = 0;
  return append("removed", std::move(fields), false);
}

std::vector<std::string> RunJournal::files(const FileInfo& made, uint64_t madeSum,
                                           const FileInfo& backup, uint64_t backupSum) const {
  return {numberField(attempt_),     numberField(made.device),
          numberField(made.inode),   numberField(static_cast<uint64_t>(made.size)),
          checksumHex(madeSum),      numberField(backup.device),
          numberField(backup.inode), numberField(static_cast<uint64_t>(backup.size)),
          checksumHex(backupSum)};
}

Status RunJournal::newFile(const FileInfo& made, uint64_t madeSum, const FileInfo& old,
                           uint64_t oldSum) {
  // A names record that was lost leaves the undo nothing to say; the
  // file would still be undone right, so only the new record counts.
  flushNames();
  return append("new", files(made, madeSum, old, oldSum), true);
}

Status RunJournal::done(const FileInfo& made, uint64_t madeSum, const FileInfo& backup,
                        uint64_t backupSum) {
  underWay_ = false;
  return append("done", files(made, madeSum, backup, backupSum), false);
}

bool RunJournal::finish(const std::vector<std::string>& undone, bool stopped) {
  if (!started_ && undone.empty()) return true;
  bool ok = started_ || start();
  for (const std::string& run : undone) ok = journal_.append({"undone", run, {id_}}, false) && ok;
  std::vector<std::string> fields;
  if (stopped) fields.push_back("stopped");
  ok = journal_.append({kJournalEndType, id_, fields}, true) && ok;
  // The run is over: an undo may take it as it now stands.
  lock_.close();
  if (!stopped) journal_.compact();
  return ok && !lost_;
}
