// The safe rewrite of a DIR file: how every attempt at one, a rewrite's or
// an undo's, starts its new file and ends, how a complete new file takes
// the DIR name and the old one becomes the backup, and how a later run
// finishes or clears what a run that was killed in the middle left behind.
//
// What holds at every instant, whatever stops the run (a failure, a break,
// a kill, a power cut), and what every step below keeps:
// 1. The DIR name holds the whole old file or the whole new one. (Only on
//    a file system without hard links or exchanges is it missing for one
//    step, while the old file is under its working name; the next run puts
//    it back.)
// 2. The new file takes the DIR name only once it is complete and on
//    stable storage, with the old file's owner, permissions and ACL, and
//    only when the DIR file is still the very file that was read, as it was
//    read, with no writer having opened it meanwhile; else the DIR file is
//    left (or put back) as it is and read again.
// 3. The old contents are never deleted: they stay the DIR file until they
//    are under the backup name, which they take in one step.
// 4. A working name is only ever made with a call that replaces nothing,
//    and nothing under one is taken on its name: a file there counts as a
//    run's own only when the journal's record of an unfinished attempt
//    names it, by device and inode, and (under a working name) holds the
//    size and checksum recorded of it. Where the volume keeps no file
//    numbers (FileInfo::numbered), a number proves nothing and the recorded
//    bytes alone decide. The one file no record names, a new file the
//    latest attempt was killed before it could record, is only ever
//    removed, and only when it is the running user's, with one name.
//    Anything else there is reported and left alone, and the DIR file is
//    not rewritten.
// 5. All of it happens while the DIR file's lock is held, so no run that is
//    still at work is disturbed, and a second run waits.
// 6. No journal record claims what is not on disk. The new file's bytes,
//    and the old file's (which another program may have written without
//    flushing them), are flushed before the record that tells of both;
//    and after every rename, link or removal in the DIR file's folder (the
//    new file taking the name, the old one becoming the backup, the names
//    exchanged back, the old file put back, a leftover removed or made the
//    backup by the recovery) the folder is flushed before the record that
//    relies on it (the rewrite done, the leftovers cleared, the attempt's
//    end). The journal may lie on another file system, whose flush carries
//    nothing of this folder.
#ifndef DIRWEED_DIRFILE_SAFE_REWRITE_H_
#define DIRWEED_DIRFILE_SAFE_REWRITE_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

class LockedDirFile;
class NewDirFile;
class RewriteEvents;
class RewriteLog;

// What the steps below work with: the host, and where they tell what
// happened (see dirfile/rewrite_event.h). They say nothing themselves.
struct RewriteContext {
  Platform& platform;
  RewriteEvents& events;
};

// The names one rewrite of a DIR file uses. All of them lie in the DIR
// file's own folder, so that every rename among them is a rename within one
// file system, done in one step. The two working names are fixed, derived
// from the DIR file's name, so that a later run recognises what a run that
// was killed left behind, and cleans it up or finishes it.
struct RewriteNames {
  // The DIR file as the file operations name it.
  std::string file;
  // Its backup: the old contents after a successful rewrite.
  std::string backup;
  // The new contents, until they are complete, on disk, and take the name.
  std::string newFile;
  // A second name of the old contents, on their way to the backup name.
  std::string oldFile;
  // The folder that holds them all.
  std::string folder;

  RewriteNames(const std::string& file, const std::string& backup);
};

// The forward path. Where the host can exchange two names in one step:
// 1. the new file (made without a name) gets its working name;
// 2. the new file and the DIR file exchange names: the old file is now
//    under the working name;
// 3. what came out under the working name must be the very file that was
//    read and locked, as it was read, and no writer may have opened it
//    meanwhile; else (an editor saved by renaming its file over the DIR
//    name, or the board appended) the names are exchanged back and the
//    caller reads the file again: nothing is lost;
// 4. the old file's working name is renamed over the backup name, which
//    replaces an older backup in one step;
// 5. the folder is flushed, so the renames last.
// Elsewhere, steps 2 and 3 are: the old file gets a second, working name
// by a hard link (where the file system has no links, it is renamed to it,
// and the DIR name is missing until the next step); the DIR name is
// checked to still name the file that was read; and the new file is
// renamed over the DIR name. A save by renaming that comes between that
// check and the rename is lost: the window is one system call wide. An
// upload written to the old file after it was last checked is caught after
// the rename and undone the same way.
// A failure at steps 1 to 4 undoes what was done: the DIR file and its
// older backup are then exactly as they were.
enum class Replacement {
  kDone,
  kFailed,
  // The DIR file changed and is as it was, to be read again.
  kChanged,
  // A step failed and so did putting the old file back; its contents are
  // under the working name (as reported), where the next run finds them.
  kStranded,
};

// `old` holds the open, locked DIR file, `before` what it was when it was
// read; `fresh` the new file, flushed. Both are closed first, their locks
// kept: an open file cannot be replaced on Windows, and the new file may
// have to be replaced by the old one again. `shown` names the DIR file in
// messages. A lease `old` holds is let go once the new file has the name.
Replacement replaceDirFile(const RewriteContext& ctx, const RewriteNames& names, LockedDirFile& old,
                           const FileInfo& before, NewDirFile& fresh, const char* shown);

// How often a DIR file that changes while it is read (the board appending
// uploads) is read again before it is left as it is.
const int kMaxAttempts = 5;

// How one attempt at a DIR file ended, a rewrite's or an undo's: all that
// the caller learns of it. Nothing of an attempt outlives it but this.
struct Attempt {
  enum class Outcome {
    kReplaced,        // the new file has the DIR name, the old one is the backup
    kNothingRemoved,  // nothing to take out: the file is left exactly as it is
    kFailed,
    kStranded,  // as Replacement::kStranded
    kChanged,   // the DIR file changed while it was read: read it again
  };
  Outcome outcome = Outcome::kFailed;
  // A failure of the walk or of the new file, not yet said: why, in words,
  // to be said under the DIR file's path.
  std::string reason;
  // The walk met a line too long to be a DIR-file line.
  bool longLine = false;
  // The entries the walk took out.
  uint64_t taken = 0;
  // An undo found a file other than the run left: why, for its refusal.
  const char* refusal = nullptr;
  // Once replaced: the file put in place, and the old one, now the backup.
  FileInfo made;
  FileInfo old;

  static Attempt ended(Outcome outcome) {
    Attempt attempt;
    attempt.outcome = outcome;
    return attempt;
  }
  static Attempt failed(const std::string& reason) {
    Attempt attempt;
    attempt.reason = reason;
    return attempt;
  }
};

// The start of every attempt that writes a new file: makes `fresh`, and has
// `log` (when there is one) know the attempt before the file has a name a
// later run could find. Made without a name, the file gets one only once
// the journal holds its identity (see putInPlace); made under its name, the
// record of the attempt is on disk before, and its identity right after.
// (A run killed between those two leaves a file the next run does not take
// for its own: it reports it.) `old` is the DIR file as it was read. False,
// reported, when the attempt cannot go on.
bool startNewFile(const RewriteContext& ctx, const RewriteNames& names, const char* shown,
                  const FileInfo& old, NewDirFile& fresh, RewriteLog* log);

// The common tail of every attempt, a rewrite's or an undo's, once the new
// file holds all its bytes. In this order:
// 1. the new file gets the old one's owner, permissions, ACL and extended
//    attributes (a new file that would lose the owner or the ACL locks the
//    board, or someone else, out of the DIR file: without
//    `allowOwnerChange` the attempt stops there);
// 2. it is flushed to stable storage, and its identity taken;
// 3. it is locked, so that a second run that finds it under the DIR name
//    waits until this one is done with the old file's working name;
// 4. a lease against writers is taken on the old file (an upload in
//    progress would go on writing to the backup);
// 5. the DIR file must still be the very file that was read, as it was
//    read, under its name (else kChanged: read it again);
// 6. the old file's bytes are flushed, for the backup to hold them;
// 7. `log` gets the journal's `new` record, on disk before anything is
//    renamed, with `oldSum` and `newSum` for the two files' bytes;
// 8. replaceDirFile();
// 9. `log` gets the `done` record (a failure to write it is said, and the
//    replacement stands: the `new` record is enough for an undo).
// A failure of the new file itself (steps 1 to 3) comes back as the
// attempt's reason, unsaid; every other is told to `ctx.events` as it happens.
Attempt putInPlace(const RewriteContext& ctx, const RewriteNames& names, LockedDirFile& dir,
                   NewDirFile& fresh, const char* shown, bool allowOwnerChange, RewriteLog* log,
                   uint64_t oldSum, uint64_t newSum);

// What an attempt made is gone by the time it returns; its end goes to the
// journal after that. A journal that cannot take it has failed the attempt
// already, or fails the run's end, which says the same.
void endAttempt(RewriteLog* log);

// The recovery, before the DIR file itself is rewritten. What a killed run
// can leave, and what becomes of it:
// - the new file under a working name: incomplete, or complete but never
//   put in place; deleted. (Where the new file has its name from the start,
//   a run killed between making it and recording it leaves a file of its
//   user's with no other name under the new file's working name; that one
//   is removed too.)
// - the old file under a working name (after an exchange of names it is
//   under the new file's; on its way to the backup name):
//   - with no DIR file (a file system without hard links, killed between
//     its two renames): it is the DIR file, and goes back under its name;
//   - the very file the DIR name still names: the second name goes;
//   - another file: the new file had taken the DIR name, and this is the
//     old contents, which now take the backup name, as they would have
//     (the forward path's step 4). That run's rewrite is then finished:
//     the DIR file is not rewritten again, or its backup would be replaced
//     at once by the rewritten file and the old contents lost.
// False, with a report, when something is in the way that this program did
// not leave; the DIR file must then not be rewritten. `*finished` tells
// whether an interrupted run's rewrite was finished here. With `dryRun`
// nothing is changed: each note says what a real run would do. `log` is
// the journal, read for what unfinished attempts left (and told when that
// is dealt with); without one, nothing under a working name is trusted.
bool clearLeftovers(const RewriteContext& ctx, const RewriteNames& names, const char* shown,
                    bool dryRun, RewriteLog* log, bool* finished);

#endif  // DIRWEED_DIRFILE_SAFE_REWRITE_H_
