#include "app/run_journal.h"

#include <errno.h>

#include "dirfile/checksum.h"
#include "platform/host_path.h"
#include "platform/platform.h"

namespace {

// Names go into records of about this many bytes, so that no record grows
// with the number of entries a file loses.
const size_t kNamesPerRecordBytes = 4000;

// The path as the host names it from anywhere: an undo may run in another
// folder.
std::string absolute(const std::string& path, bool isFolder) {
  std::string resolved;
  if (host().resolvePath(path.c_str(), &resolved)) return resolved;
  if (isFolder) return path;
  return hostPathIn(absolute(hostFolderOf(path), true), hostBaseNameOf(path));
}

}  // namespace

std::string numberField(uint64_t value) { return std::to_string(value); }

bool parseNumberField(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t next = result * 10 + static_cast<uint64_t>(c - '0');
    if (next / 10 != result) return false;
    result = next;
  }
  *value = result;
  return true;
}

RunJournal::RunJournal(Journal& journal, std::vector<std::string> what)
    : journal_(journal), id_(newRunId()), what_(std::move(what)) {}

bool RunJournal::append(const std::string& type, std::vector<std::string> fields, bool flush) {
  if (!started_) {
    started_ = true;
    if (!journal_.append({"run", id_, what_}, false)) {
      started_ = false;
      return false;
    }
  }
  if (journal_.append({type, id_, std::move(fields)}, flush)) return true;
  lost_ = true;
  return false;
}

bool RunJournal::intent(const RewriteNames& names, const char* shown, const FileInfo& old) {
  ++attempt_;
  names_.clear();
  namesBytes_ = 0;
  const std::string file = absolute(names.file, false);
  const std::string backup = hostPathIn(absolute(names.folder, true), hostBaseNameOf(names.backup));
  return append("intent", {numberField(attempt_), file, backup, shown, numberField(old.device),
                           numberField(old.inode)},
                false);
}

void RunJournal::removed(const char* name) {
  names_.push_back(name);
  namesBytes_ += names_.back().size() + 1;
  if (namesBytes_ >= kNamesPerRecordBytes) flushNames();
}

bool RunJournal::flushNames() {
  if (names_.empty()) return true;
  std::vector<std::string> fields;
  fields.reserve(names_.size() + 1);
  fields.push_back(numberField(attempt_));
  for (std::string& name : names_) fields.push_back(std::move(name));
  names_.clear();
  namesBytes_ = 0;
  return append("removed", std::move(fields), false);
}

std::vector<std::string> RunJournal::files(const FileInfo& made, uint64_t madeSum,
                                           const FileInfo& backup, uint64_t backupSum) const {
  return {numberField(attempt_),
          numberField(made.device),
          numberField(made.inode),
          numberField(static_cast<uint64_t>(made.size)),
          checksumHex(madeSum),
          numberField(backup.device),
          numberField(backup.inode),
          numberField(static_cast<uint64_t>(backup.size)),
          checksumHex(backupSum)};
}

bool RunJournal::newFile(const FileInfo& made, uint64_t madeSum, const FileInfo& old,
                         uint64_t oldSum) {
  // A names record that was lost leaves the undo nothing to say; the
  // file would still be undone right, so only the new record counts.
  flushNames();
  return append("new", files(made, madeSum, old, oldSum), true);
}

bool RunJournal::done(const FileInfo& made, uint64_t madeSum, const FileInfo& backup,
                      uint64_t backupSum) {
  return append("done", files(made, madeSum, backup, backupSum), false);
}

bool RunJournal::finish(const std::vector<std::string>& undone, bool stopped) {
  if (!started_ && undone.empty()) return true;
  bool ok = true;
  if (!started_) {
    started_ = true;
    ok = journal_.append({"run", id_, what_}, false);
  }
  for (const std::string& run : undone) ok = journal_.append({"undone", run, {id_}}, false) && ok;
  std::vector<std::string> fields;
  if (stopped) fields.push_back("stopped");
  ok = journal_.append({kJournalEndType, id_, fields}, true) && ok;
  if (!stopped) journal_.compact();
  return ok && !lost_;
}
