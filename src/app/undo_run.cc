#include "app/undo_run.h"

#include <errno.h>

#include <map>

#include "console/error_report.h"
#include "dirfile/checksum.h"
#include "platform/console_break.h"

namespace {

const char kWeed[] = "weed";
const char kUndo[] = "undo";

struct RunState {
  std::string kind;
  std::string target;
  bool undone = false;
};

bool number(const JournalRecord& record, size_t field, uint64_t* value) {
  return field < record.fields.size() && parseNumberField(record.fields[field], value);
}

}  // namespace

UndoRun::UndoRun(Journal& journal, CleanerOptions cleaning)
    : journal_(journal), cleaning_(std::move(cleaning)) {}

bool UndoRun::setup() {
  // The last finished run that weeded, and whether it was undone already.
  std::map<std::string, RunState> runs;
  std::string last;
  const bool read = journal_.read([&](const JournalRecord& record) {
    if (record.type == "run" && !record.fields.empty()) {
      runs[record.run].kind = record.fields[0];
      if (record.fields.size() > 1) runs[record.run].target = record.fields[1];
    } else if (record.type == kJournalEndType) {
      if (runs[record.run].kind == kWeed) last = record.run;
    } else if (record.type == "undone") {
      runs[record.run].undone = true;
    }
    return true;
  });
  if (!read) {
    printError(journal_.path().c_str());
    return false;
  }
  if (last.empty()) {
    printNote(false, "%s: holds no run to undo; nothing to undo", journal_.path().c_str());
    return true;
  }
  if (runs[last].undone) {
    printNote(false, "the last run (%s) was undone already; nothing to undo", last.c_str());
    return true;
  }
  if (!collect(last)) return false;
  target_ = last;
  if (files_.empty())
    printNote(false, "the last run (%s) rewrote no DIR file that can be undone", last.c_str());
  if (!cleaning_.dryRun) {
    log_ = std::make_unique<RunJournal>(journal_, std::vector<std::string>{kUndo, last, "-", "-", ""});
    cleaning_.log = log_.get();
  }
  cleaner_ = std::make_unique<DirCleaner>(none_, cleaning_);
  return true;
}

// The files the run rewrote, in order, with what it took out of each; and
// the files an earlier undo of it that did not finish restored already.
bool UndoRun::collect(const std::string& target) {
  struct Attempt {
    std::string file, backup, shown;
    std::vector<std::string> names;
  };
  std::map<std::string, std::string> undoRuns;  // id -> its target
  std::map<std::pair<std::string, std::string>, Attempt> attempts;  // (run, attempt)
  std::map<std::string, std::pair<uint64_t, uint64_t>> restored;    // file -> identity
  const bool read = journal_.read([&](const JournalRecord& r) {
    if (r.type == "run" && r.fields.size() > 1 && r.fields[0] == kUndo && r.fields[1] == target)
      undoRuns[r.run] = target;
    const bool mine = r.run == target;
    const bool undoing = undoRuns.count(r.run) > 0;
    if ((!mine && !undoing) || r.fields.empty()) return true;
    const auto key = std::make_pair(r.run, r.fields[0]);
    if (r.type == "intent" && r.fields.size() >= 4) {
      attempts[key] = Attempt{r.fields[1], r.fields[2], r.fields[3], {}};
    } else if (r.type == "removed" && mine) {
      auto& names = attempts[key].names;
      names.insert(names.end(), r.fields.begin() + 1, r.fields.end());
    } else if (r.type == "new" && undoing && attempts.count(key)) {
      // An undo records its new file before the file takes the DIR name:
      // a DIR file that is this file was restored, done record or not.
      uint64_t device = 0, inode = 0;
      if (number(r, 1, &device) && number(r, 2, &inode))
        restored[attempts[key].file] = {device, inode};
    } else if (r.type == "done" && mine && r.fields.size() >= 9 && attempts.count(key)) {
      const Attempt& a = attempts[key];
      uint64_t device = 0, inode = 0;
      if (!number(r, 1, &device) || !number(r, 2, &inode)) return true;
      UndoFile file;
      file.file = a.file;
      file.backup = a.backup;
      file.shown = a.shown;
      file.names = a.names;
      file.newDevice = device;
      file.newInode = inode;
      if (!number(r, 3, &file.newSize) || !parseChecksumHex(r.fields[4], &file.newSum) ||
          !number(r, 5, &file.backupDevice) || !number(r, 6, &file.backupInode) ||
          !number(r, 7, &file.backupSize) || !parseChecksumHex(r.fields[8], &file.backupSum))
        return true;
      files_.push_back(std::move(file));
      attempts.erase(key);
    }
    return true;
  });
  if (!read) {
    printError(journal_.path().c_str());
    return false;
  }
  for (UndoFile& file : files_) {
    auto found = restored.find(file.file);
    if (found == restored.end()) continue;
    file.restoredDevice = found->second.first;
    file.restoredInode = found->second.second;
  }
  return true;
}

void UndoRun::run() {
  if (!cleaner_) return;
  bool settled = true;
  for (const UndoFile& file : files_) {
    if (breakPending()) return;
    // A file refused now stays refused: it is no longer what the run
    // left. Any other failure may pass, and leaves the run to undo again.
    if (cleaner_->undoRewrite(file) == DirCleaner::UndoOutcome::kFailed) settled = false;
  }
  if (breakPending() || cleaning_.dryRun) return;
  if (!settled) {
    printNote(true, "the run %s is not wholly undone; run dirweed --undo again to finish it",
              target_.c_str());
    if (log_) log_->finish();
    return;
  }
  if (log_ && !log_->finish(target_))
    printNote(true, "%s: cannot record that the run %s was undone (%s)", journal_.path().c_str(),
              target_.c_str(), errorText(errno));
}

std::vector<std::string> UndoRun::interrupted() const {
  return cleaner_ ? cleaner_->interrupted() : std::vector<std::string>();
}
