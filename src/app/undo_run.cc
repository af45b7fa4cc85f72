#include "app/undo_run.h"

#include <algorithm>
#include <map>

#include "report/reporter.h"
#include "report/shown_text.h"
#include "text/checksum.h"

namespace {

const char kWeed[] = "weed";
const char kUndo[] = "undo";
// How often the undo looks again at a run still going.
const int kRunPollMs = 100;

struct RunState {
  std::string kind;
  std::string target;
  uint64_t started = 0;  // where its run record stands
  uint64_t ended = 0;    // where its end record stands; 0 while unfinished
  bool rewrote = false;  // it put (or was about to put) a file in place
  bool undone = false;
  bool locked = false;  // it named the byte of the lock file it holds while it goes
  uint64_t lockByte = 0;
};

bool number(const JournalRecord& record, size_t field, uint64_t* value) {
  return field < record.fields.size() && parseNumberField(record.fields[field], value);
}

}  // namespace

UndoRun::UndoRun(const Context& ctx, Journal& journal, CleanerOptions cleaning)
    : ctx_(ctx), journal_(journal), cleaning_(std::move(cleaning)), registry_(ctx.platform) {}

bool UndoRun::setup() {
  // A run without an end record is taken for killed, and its rerun for the
  // one that finished its work; one still going would be undone half-done.
  // It is waited for, and the journal read again once it has ended.
  const long maxLooks = static_cast<long>(cleaning_.waitSeconds) * (1000 / kRunPollMs);
  for (long looks = 0;; ++looks) {
    std::string going;
    if (!findRuns(&going)) return false;
    if (going.empty()) {
      // --wait is one wait for the whole run: the DIR files get what is
      // left of it, in whole seconds.
      cleaning_.waitLeftSeconds = static_cast<int>((maxLooks - looks) * kRunPollMs / 1000);
      break;
    }
    if (looks >= maxLooks) {
      ctx_.reporter.failure("the run %s is still going; run dirweed --undo again once it has ended",
                            going.c_str());
      return false;
    }
    if (looks == 0)
      ctx_.reporter.note("the run %s is still going; waiting up to %d s for it to end",
                         going.c_str(), cleaning_.waitSeconds);
    // A break ends the wait; the break message says the rest.
    if (!ctx_.platform.pause(kRunPollMs)) return false;
  }
  if (targets_.empty()) return true;
  if (!collect()) return false;
  // A dry run only reads the journal through it.
  log_ = std::make_unique<RunJournal>(
      ctx_.platform, journal_, std::vector<std::string>{kUndo, targets_.back(), "-", "-", ""});
  cleaning_.log = log_.get();
  restorer_ = std::make_unique<DirRestorer>(ctx_, registry_, cleaning_);
  return true;
}

// The runs to undo: the last finished run that rewrote anything, with the
// runs killed since the one before it (its rerun finished their work); or,
// when runs were killed after it, those alone: a killed run whose files
// were all done, and whose rerun so had nothing left to do, is the last
// run that rewrote anything.
bool UndoRun::findRuns(std::string* going) {
  going->clear();
  std::map<std::string, RunState> runs;
  std::vector<std::string> finished;  // weed runs that rewrote, by their end
  uint64_t position = 0;
  const Status read = journal_.read([&](const JournalRecord& record) {
    ++position;
    RunState& run = runs[record.run];
    if (record.type == "run" && !record.fields.empty()) {
      run.kind = record.fields[0];
      if (record.fields.size() > 1) run.target = record.fields[1];
      run.started = position;
      run.locked = number(record, kRunLockField, &run.lockByte);
    } else if (record.type == "new" || record.type == "done") {
      // A new record comes just before the file takes the DIR name.
      run.rewrote = true;
    } else if (record.type == kJournalEndType) {
      run.ended = position;
      if (run.kind == kWeed && run.rewrote) finished.push_back(record.run);
    } else if (record.type == "undone") {
      run.undone = true;
    }
    return true;
  });
  if (!read) {
    ctx_.reporter.systemError(shownName(journal_.path()).c_str(), read.code());
    return false;
  }
  // Only a run whose lock is let go was killed; one that named no lock is
  // taken for killed, as older versions took every run without an end.
  for (const auto& run : runs) {
    const RunState& state = run.second;
    if (state.ended == 0 && state.locked && journal_.runHolds(state.lockByte)) {
      *going = run.first;
      return true;
    }
  }
  // The killed runs that rewrote something, started after `from` and
  // before `to`, oldest first.
  auto killedBetween = [&](uint64_t from, uint64_t to) {
    std::vector<std::pair<uint64_t, std::string>> killed;
    for (const auto& run : runs) {
      const RunState& state = run.second;
      if (state.kind == kWeed && state.ended == 0 && state.rewrote && state.started > from &&
          state.started < to)
        killed.push_back({state.started, run.first});
    }
    std::sort(killed.begin(), killed.end());
    std::vector<std::string> ids;
    for (const auto& run : killed) ids.push_back(run.second);
    return ids;
  };
  const uint64_t lastEnd = finished.empty() ? 0 : runs[finished.back()].ended;
  std::vector<std::string> group = killedBetween(lastEnd, position + 1);
  if (group.empty() && !finished.empty()) {
    const uint64_t before = finished.size() > 1 ? runs[finished[finished.size() - 2]].ended : 0;
    group = killedBetween(before, lastEnd);
    group.push_back(finished.back());
  }
  if (group.empty()) {
    ctx_.reporter.note("%s: holds no run to undo; nothing to undo",
                       shownName(journal_.path()).c_str());
    return true;
  }
  if (runs[group.back()].undone) {
    ctx_.reporter.note("the last run (%s) was undone already; nothing to undo",
                       group.back().c_str());
    return true;
  }
  for (const std::string& id : group)
    if (!runs[id].undone) targets_.push_back(id);
  return true;
}

// The files the runs rewrote, in order, with what each lost; a file
// rewritten by more than one of them is undone to before the last. And
// the files an earlier undo of them that did not finish restored already.
bool UndoRun::collect() {
  struct Attempt {
    std::string file, backup, shown;
    std::vector<std::string> names;
  };
  // The files whose records name another backup than their own: this
  // program wrote no such record, and such a file is not touched.
  std::map<std::string, std::string> distrusted;  // DIR file -> the backup named
  const std::set<std::string> targets(targets_.begin(), targets_.end());
  std::set<std::string> undoRuns;
  std::map<std::pair<std::string, std::string>, Attempt> attempts;  // (run, attempt)
  std::map<std::string, UndoFile> restored;  // by DIR file: the restored file's marks
  std::map<std::string, size_t> byFile;      // DIR file -> its place in files_
  const Status read = journal_.read([&](const JournalRecord& r) {
    if (r.type == "run" && r.fields.size() > 1 && r.fields[0] == kUndo &&
        targets.count(r.fields[1]))
      undoRuns.insert(r.run);
    const bool mine = targets.count(r.run) > 0;
    const bool undoing = undoRuns.count(r.run) > 0;
    if ((!mine && !undoing) || r.fields.empty()) return true;
    const auto key = std::make_pair(r.run, r.fields[0]);
    if (r.type == "intent" && r.fields.size() >= 4) {
      if (!namesItsOwnBackup(r.fields[1], r.fields[2])) {
        distrusted.emplace(r.fields[1], r.fields[2]);
        return true;
      }
      attempts[key] = Attempt{r.fields[1], r.fields[2], r.fields[3], {}};
      return true;
    }
    auto attempt = attempts.find(key);
    if (attempt == attempts.end()) return true;  // its intent record was lost
    const Attempt& a = attempt->second;
    if (r.type == "removed" && mine) {
      attempt->second.names.insert(attempt->second.names.end(), r.fields.begin() + 1,
                                   r.fields.end());
    } else if (r.type == "new" && undoing) {
      // An undo records its new file before the file takes the DIR name:
      // a DIR file that is still this file was restored, done record or not.
      UndoFile marks;
      if (number(r, 1, &marks.restoredDevice) && number(r, 2, &marks.restoredInode) &&
          number(r, 3, &marks.restoredSize) && r.fields.size() > 4 &&
          parseChecksumHex(r.fields[4], &marks.restoredSum))
        restored[a.file] = marks;
    } else if (r.type == "done" && mine) {
      // What the new record said, confirmed.
      auto seen = byFile.find(a.file);
      if (seen != byFile.end()) files_[seen->second].confirmed = true;
      attempts.erase(attempt);
    } else if (r.type == "new" && mine && r.fields.size() >= 9) {
      // Taken as done until the done record says so: a run killed just
      // after the file took the DIR name never says it.
      UndoFile file;
      file.confirmed = false;
      file.file = a.file;
      file.backup = a.backup;
      file.shown = a.shown;
      file.names = a.names;
      if (!number(r, 1, &file.newDevice) || !number(r, 2, &file.newInode) ||
          !number(r, 3, &file.newSize) || !parseChecksumHex(r.fields[4], &file.newSum) ||
          !number(r, 5, &file.backupDevice) || !number(r, 6, &file.backupInode) ||
          !number(r, 7, &file.backupSize) || !parseChecksumHex(r.fields[8], &file.backupSum))
        return true;
      auto seen = byFile.find(file.file);
      if (seen == byFile.end()) {
        byFile[file.file] = files_.size();
        files_.push_back(std::move(file));
      } else {
        // Its backup now holds the earlier rewrite's result; only the last
        // rewrite can be undone.
        files_[seen->second] = std::move(file);
      }
    }
    return true;
  });
  if (!read) {
    ctx_.reporter.systemError(shownName(journal_.path()).c_str(), read.code());
    return false;
  }
  for (const auto& file : distrusted) {
    ctx_.reporter.failure(
        "%s: the journal names %s as its backup, which is not its own; the record is not "
        "trusted, and the file is left as it is",
        file.first.c_str(), file.second.c_str());
    distrusted_ = true;
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [&](const UndoFile& undo) { return undo.file == file.first; }),
                 files_.end());
  }
  for (UndoFile& file : files_) {
    auto found = restored.find(file.file);
    if (found == restored.end()) continue;
    file.restoredDevice = found->second.restoredDevice;
    file.restoredInode = found->second.restoredInode;
    file.restoredSize = found->second.restoredSize;
    file.restoredSum = found->second.restoredSum;
  }
  return true;
}

bool UndoRun::run() {
  if (!restorer_) return !distrusted_;
  bool settled = true;
  bool ok = !distrusted_;
  for (const UndoFile& file : files_) {
    if (ctx_.platform.breakPending()) break;
    // A file refused now stays refused: it is no longer what the run
    // left. Any other failure may pass, and leaves the run to undo again.
    const DirRestorer::Outcome outcome = restorer_->undoRewrite(file);
    if (outcome == DirRestorer::Outcome::kFailed) settled = false;
    if (outcome == DirRestorer::Outcome::kFailed || outcome == DirRestorer::Outcome::kRefused)
      ok = false;
  }
  if (cleaning_.dryRun) return ok;
  if (ctx_.platform.breakPending() || !settled) {
    if (!ctx_.platform.breakPending())
      ctx_.reporter.failure(
          "the run %s is not wholly undone; run dirweed --undo again to finish it",
          targets_.back().c_str());
    if (log_) log_->finish({}, ctx_.platform.breakPending());
    return false;
  }
  if (log_ && !log_->finish(targets_)) {
    ctx_.reporter.failure("%s: cannot record that the run %s was undone",
                          shownName(journal_.path()).c_str(), targets_.back().c_str());
    return false;
  }
  return ok;
}

std::vector<std::string> UndoRun::interrupted() const {
  return restorer_ ? registry_.interruptedFiles() : std::vector<std::string>();
}
