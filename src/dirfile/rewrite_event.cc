/*
 * Turns what the steps of a rewrite report into the sysop's words and passes it to the reporter
 * under the weight it carries: failure, warning, note, urgent note or progress. tell() chooses by
 * the event's kind and reads just the fields that kind needs, while sayAttempt() covers an attempt
 * that ended in failure with its reason still unsaid. Neither keeps state of its own between
 * calls; the counts of failures and warnings build up in the reporter they share.
 */
#include "dirfile/rewrite_event.h"

#include "dirfile/safe_rewrite.h"
#include "report/reporter.h"
#include "report/shown_text.h"

// The fields a kind uses must be set before the event is told: `path`, `names`, `old`, `made` and
// `label` are used here without a check, except that kSystemError copes without a path and
// kWaitingForLock without a label. A new kind that prints one of them puts the same duty on the
// step that tells it.
void EventReporter::tell(const RewriteEvent& e) {
  using Kind = RewriteEvent::Kind;
  Reporter& r = reporter_;
  // The names the messages show, as the host names them.
  auto name = [](const std::string* path) { return shownName(*path); };
  // There is no default case, so a compiler that checks switches over enums can point out a kind
  // without words. Without a case, such an event would pass through here in silence.
  switch (e.kind) {
    case Kind::kSystemError:
      // The helper returns its string by value, and that temporary lives until the whole call has
      // finished, so the c_str() pointer is good for the call and no longer. Keeping it in a
      // variable first would leave it dangling.
      r.systemError(e.path ? name(e.path).c_str() : e.label, e.error.code());
      return;
    case Kind::kJournalNotWritten:
      r.failureReason(e.shown,
                      (std::string("the journal cannot be written: ") + e.error.text()).c_str());
      return;
    case Kind::kJournalNotRead:
      r.failureReason(e.shown,
                      (std::string("the journal cannot be read: ") + e.error.text()).c_str());
      return;
    case Kind::kInTheWay:
      // The path is printed just as the event carries it, already in the host's naming, unlike the
      // next case, which passes it through shownName().
      r.failure("%s: %s is in the way, and no run of this program left it there; remove it if "
                "it is not yours",
                e.shown, e.path->c_str());
      return;
    case Kind::kLeftoverInTheWay:
      r.failure("%s: %s is in the way, and no run of this program left it there; remove it "
                "if it is not yours (another program may have saved %s while a run was "
                "interrupted)",
                e.shown, name(e.path).c_str(), e.shown);
      return;
    case Kind::kSecondNameLeft:
      r.failure("%s: %s is left as a second name of what it held before; remove it by "
                "hand",
                e.shown, name(e.path).c_str());
      return;
    case Kind::kOldContentsBesideAnother:
      r.failure("%s: an interrupted run left its old contents in %s, and %s is another "
                "file now; compare the two and remove one by hand",
                e.shown, name(e.path).c_str(), e.shown);
      return;
    case Kind::kOwnerNotKept:
      r.failure("%s: the new file cannot keep the owner (user %u, group %u) of the old one "
                "(%s); --allow-owner-change permits it",
                e.shown, e.old->owner, e.old->group, e.error.text());
      return;
    case Kind::kAclNotKept:
      r.failure("%s: the new file cannot keep the ACL of the old one (%s); "
                "--allow-owner-change permits it",
                e.shown, e.error.text());
      return;
    case Kind::kDoneNotRecorded:
      r.failure("%s: rewritten, but the journal cannot say so (%s); --undo will restore "
                "it all the same",
                e.shown, e.error.text());
      return;
    case Kind::kNotARegularFile:
      // A system error, when there is one, says more than the general words, so it is preferred;
      // with no error set, the file was reached but is of the wrong type.
      r.failureReason(e.shown, e.error.failed() ? e.error.text() : "not a regular file");
      return;
    case Kind::kReplacedWhileWaiting:
      r.failure("%s: replaced again and again while waiting for it; left alone", e.shown);
      return;
    case Kind::kReplacedWhilePutBack:
      r.failure("%s: replaced while it was put back; left as it is", e.shown);
      return;
    case Kind::kGaveUpWaiting:
      // Two questions pick one of four wordings: is the holder another run of this program, and
      // did this file have the whole wait to itself? If it did, the seconds are told. If not,
      // `detail` follows the words directly, so it must bring its own leading space or
      // punctuation; its default, the empty string, still leaves a whole sentence. Here `label`
      // must name the holder, as there is no wording without one.
      if (e.thisProgram && e.whole)
        r.failure("%s: %s has held it for %d s; left unchanged", e.shown, e.label, e.seconds);
      else if (e.thisProgram)
        r.failure("%s: %s is rewriting it%s; left unchanged", e.shown, e.label, e.detail);
      else if (e.whole)
        r.failure("%s: held by %s for %d s; left unchanged", e.shown, e.label, e.seconds);
      else
        r.failure("%s: held by %s%s; left unchanged", e.shown, e.label, e.detail);
      return;
    case Kind::kWriterKeptOn:
      if (e.whole)
        r.failure("%s: another process has had it open for writing for %d s", e.shown, e.seconds);
      else
        r.failure("%s: another process has it open for writing%s", e.shown, e.detail);
      return;
    case Kind::kNewFileKept:
      // An urgent note does not count as a failure by itself, so the failure is counted separately
      // below. Without that call the message would be seen but the run would not count as failed.
      r.urgentNote(
          "%s: the new file was written to while it held the DIR file's name, and is kept; "
          "compare it with the DIR file and keep what you want",
          name(e.path).c_str());
      r.countFailure();
      return;
    case Kind::kNewFileNotRemoved:
      r.urgentNote("%s: an unfinished new file that cannot be removed (%s); remove it by hand",
                   e.path->c_str(), e.error.text());
      r.countFailure();
      return;
    case Kind::kNoLocks:
      r.warning("%s: cannot be locked here (%s); two runs at once are not kept apart", e.shown,
                e.error.text());
      return;
    case Kind::kWritersUnseen:
      r.warning("%s: not yours, so a process that has it open for writing cannot be "
                "seen",
                e.shown);
      return;
    case Kind::kWaitingForLock:
      // No label means the holder could not be named more closely than as another run, and a null
      // pointer must not reach %s.
      if (!e.label)
        r.note("%s: another run is rewriting it; waiting up to %d s", e.shown, e.seconds);
      else
        r.note("%s: held by %s; waiting up to %d s", e.shown, e.label, e.seconds);
      return;
    case Kind::kWaitingForWriter:
      r.note("%s: another process has it open for writing; waiting up to %d s", e.shown, e.seconds);
      return;
    case Kind::kMissingRefused:
      r.failure("%s: %s", e.shown, e.label);
      return;
    case Kind::kMissingNotLookedUp:
      r.failure("%s: %s; its entries are not looked up", e.shown, e.label);
      return;
    case Kind::kMissingNotCounted:
      r.failure("%s: its missing entries cannot be counted: %s", e.shown, e.label);
      return;
    // `entries` must not be zero, since it is the divisor. The comparison with the limit has been
    // made before the event is told; this case only words the result.
    case Kind::kTooManyMissing: {
      // The share to a tenth, rounded up, so that it never reads as the limit.
      const uint64_t tenths = (e.missing * 1000 + e.entries - 1) / e.entries;
      // Worked through: 1001 missing of 10000 gives (1001000 + 9999) / 10000 = 101 tenths, shown
      // as 10.1%. Rounding down would show 10.0%, which would seem to be within a limit of 10%.
      // The casts match %llu, as uint64_t need not be unsigned long long on each host.
      r.failure(
          "%s: entries with no file in the download folders: %llu of %llu (%llu.%llu%%), more "
          "than --max-missing %d%% allows; is a folder or a drive mapping wrong?",
          e.shown, static_cast<unsigned long long>(e.missing),
          static_cast<unsigned long long>(e.entries), static_cast<unsigned long long>(tenths / 10),
          static_cast<unsigned long long>(tenths % 10), e.percent);
      return;
    }
    case Kind::kNoEntryLaidOut:
      r.warning("%s: no line of it is laid out as a file's entry (a name, its size, its date), so "
                "none was looked up",
                e.shown);
      return;
    case Kind::kMissingEntry:
      // An entry goes out as progress, neither a failure nor a warning, and only its label is
      // used; the DIR file's name is not part of it.
      r.progress(Progress::kMissing, e.label);
      return;
    case Kind::kFolderNotFlushed:
      r.warning("%s: may not be read, so not flushed to disk; its renames may not "
                "survive a power cut",
                name(e.path).c_str());
      return;
    case Kind::kOldFileNotFlushed:
      r.warning("%s: may not be written by this user, so what was last written to it cannot be "
                "flushed to disk; a power cut may take it from the backup",
                e.shown);
      return;
    case Kind::kClearedNotRecorded:
      r.warning("%s: the journal cannot record that what an interrupted run left was dealt "
                "with (%s)",
                e.shown, e.error.text());
      return;
    case Kind::kOwnerChanged:
      // The new file's owner and group come first, then the old one's. All four are plain %u, so
      // swapping the pairs would compile and tell the opposite.
      r.warning("%s: the new file belongs to user %u, group %u, not to user %u, group %u as "
                "the old one did; only root can keep the owner",
                e.shown, e.made->owner, e.made->group, e.old->owner, e.old->group);
      return;
    case Kind::kAclLost:
      r.warning("%s: the ACL of the old file was not kept (%s)", e.shown, e.error.text());
      return;
    case Kind::kAttributesLost:
      r.warning("%s: extended attributes not kept (%s)", e.shown, e.error.text());
      return;
    case Kind::kAttributeLost:
      r.warning("%s: extended attribute %s not kept (%s)", e.shown, e.label, e.error.text());
      return;
    case Kind::kSecondNameRemoved:
      // Both formats take the same three arguments in the same order, so a change to one must be
      // matched in the other. A dry run says "would remove" because nothing has been touched.
      r.note(e.dryRun ? "%s: would remove %s, %s" : "%s: removed %s, %s", e.shown,
             name(e.path).c_str(), e.label);
      return;
    case Kind::kPutBack:
      r.note(e.dryRun ? "%s: would be put back from %s, where an interrupted run left it"
                      : "%s: put back from %s, where an interrupted run left it",
             e.shown, name(e.path).c_str());
      return;
    case Kind::kBackupMadeFromLeftover:
      if (e.dryRun)
        r.note("%s: would make %s the backup %s, as an interrupted run left it; it "
               "would not be rewritten again",
               e.shown, name(e.path).c_str(), shownName(e.names->backup).c_str());
      else
        r.note("%s: made the backup %s from what an interrupted run left; not "
               "rewritten again",
               e.shown, shownName(e.names->backup).c_str());
      return;
    case Kind::kUnfinishedRemoved:
      // The unfinished file itself is the subject of this line, so `path` is shown and `shown` is
      // not used.
      r.note(e.dryRun ? "%s: would remove the unfinished new file an interrupted run left"
                      : "%s: removed the unfinished new file an interrupted run left",
             name(e.path).c_str());
      return;
    case Kind::kSecondNameLeftForNextRun:
      r.note("%s: %s is left as a second name of it; the next run removes it",
             shownName(e.names->file).c_str(), name(e.path).c_str());
      return;
    case Kind::kOverwritten:
      r.overwritten(name(e.path).c_str());
      return;
    case Kind::kOldContentsAt:
      // Uses `names` for the DIR file and the backup, so `shown` may be unset here and in the two
      // cases that follow. As an urgent note it also appears in a quiet run, yet it adds no
      // failure: the sysop must learn where the old contents are although the rewrite stands.
      r.urgentNote("%s: rewritten, but its old contents are in %s, not yet in %s; the next "
                   "run puts them there",
                   shownName(e.names->file).c_str(), e.path->c_str(),
                   shownName(e.names->backup).c_str());
      return;
    case Kind::kContentsAt:
      r.urgentNote("%s: its contents are in %s; the next run puts them back",
                   shownName(e.names->file).c_str(), name(e.path).c_str());
      return;
    case Kind::kDirFileHeldNow:
      r.urgentNote("%s: rewritten, but the file it held is now %s, and may be another "
                   "program's save; compare the two and keep what you want",
                   shownName(e.names->file).c_str(), name(e.path).c_str());
      return;
  }
}

void EventReporter::sayAttempt(const Attempt& attempt, const char* shown) {
  // An empty reason means the failure was told when it happened, and saying it again would count
  // it twice. Other outcomes are left out even when a reason is set.
  if (attempt.outcome != Attempt::Outcome::kFailed || attempt.reason.empty()) return;
  // Both this text and the reason after it count as failures, so a line that is too long adds two
  // to the reporter's count, not one.
  if (attempt.longLine) reporter_.failureText("Unexpected condition: no EOL and not at EOF.\n");
  reporter_.failureReason(shown, attempt.reason.c_str());
}
