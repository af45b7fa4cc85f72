#include "dirfile/leftovers.h"

#include <errno.h>

#include <string>

#include "report/reporter.h"
#include "text/checksum.h"
#include "dirfile/file_copy.h"
#include "platform/platform.h"

namespace {

// What a name holds, as far as the journal tells.
enum class Held { kNothing, kOld, kNew, kOther };

struct Look {
  const std::string* path;
  Held held = Held::kNothing;
  FileInfo info;
};

// Whether the file at `path`, which `info` describes, holds one of the
// recorded contents. A file not yet recorded so is taken on its number
// only where `byNumber`.
bool holdsRecorded(const std::string& path, const FileInfo& info,
                   const KnownFiles::Known& known, bool byNumber) {
  if (known.bytes.empty()) return byNumber;
  bool sizeFits = false;
  for (const KnownFiles::Bytes& b : known.bytes)
    sizeFits = sizeFits || b.size == static_cast<uint64_t>(info.size);
  if (!sizeFits) return false;
  FileHandle in(host().openRead(path.c_str()));
  FileInfo opened;
  Checksum sum;
  if (in.fd() < 0 || !host().fileInfo(in.fd(), &opened) || !opened.sameFile(info) ||
      copyBytes(in.fd(), -1, -1, &sum) < 0)
    return false;
  for (const KnownFiles::Bytes& b : known.bytes)
    if (b.size == static_cast<uint64_t>(info.size) && b.sum == sum.value()) return true;
  return false;
}

// Looks at `path` and says what it holds; false (reported) when the query
// failed. Under a working name a file counts as the run's only when it
// also holds what the journal recorded of it; under the DIR name, where
// nothing is ever deleted or moved for what it holds, its number will do.
bool look(const std::string& path, const KnownFiles& known, bool working, Look* seen) {
  seen->path = &path;
  switch (presenceOf(path.c_str(), &seen->info)) {
    case Presence::kAbsent:
      seen->held = Held::kNothing;
      return true;
    case Presence::kUnknown:
      printError(path.c_str());
      return false;
    case Presence::kPresent:
      break;
  }
  seen->held = Held::kOther;
  // A link or anything but a regular file is never what a run left.
  if (seen->info.kind != FileInfo::kRegular) return true;
  const KnownFiles::Id id(seen->info.device, seen->info.inode);
  auto old = known.olds.find(id);
  auto fresh = known.news.find(id);
  // (The board may have appended to the DIR file since: its bytes are not
  // compared.)
  if (!working) {
    if (old != known.olds.end()) seen->held = Held::kOld;
    else if (fresh != known.news.end()) seen->held = Held::kNew;
    return true;
  }
  if (old != known.olds.end() && holdsRecorded(path, seen->info, old->second, false))
    seen->held = Held::kOld;
  // A new file whose bytes were never recorded (killed while it was
  // written) has no other name: a second name of someone's file is not it.
  else if (fresh != known.news.end() &&
           holdsRecorded(path, seen->info, fresh->second, seen->info.links == 1))
    seen->held = Held::kNew;
  return true;
}

// A new file an attempt made under its name but was killed before it could
// record which: only a file of the running user's, with no other name (not
// a second name of someone's file), counts, and it is only ever removed.
void takeUnrecordedNew(const KnownFiles& known, Look* seen) {
  if (seen->held == Held::kOther && known.unrecordedNew &&
      seen->info.kind == FileInfo::kRegular && seen->info.links == 1 &&
      seen->info.owner == hostUserId())
    seen->held = Held::kNew;
}

// Removes a working name, or says what a real run would.
bool removeName(const std::string& path, const char* shown, bool dryRun, const char* what) {
  if (dryRun) {
    printNote(NoteKind::kInfo, "%s: would remove %s, %s", shown, path.c_str(), what);
    return true;
  }
  if (!host().remove(path.c_str())) {
    printError(path.c_str());
    return false;
  }
  printNote(NoteKind::kInfo, "%s: removed %s, %s", shown, path.c_str(), what);
  return true;
}

}  // namespace

bool clearLeftovers(const RewriteNames& names, const char* shown, bool dryRun, RewriteLog* log,
                    bool* finished) {
  *finished = false;
  // The journal is read only when something is there to judge.
  FileInfo info;
  const Presence newHere = presenceOf(names.newFile.c_str(), &info);
  const Presence oldHere = presenceOf(names.oldFile.c_str(), &info);
  if (newHere == Presence::kUnknown || oldHere == Presence::kUnknown) {
    printError((newHere == Presence::kUnknown ? names.newFile : names.oldFile).c_str());
    return false;
  }
  if (newHere == Presence::kAbsent && oldHere == Presence::kAbsent) return true;
  KnownFiles known;
  if (log && !log->knownFiles(names, &known)) {
    printErrorReason(shown, (std::string("the journal cannot be read: ") + errorText(errno)).c_str());
    return false;
  }
  Look working[2];
  Look dir;
  if (!look(names.newFile, known, true, &working[0]) ||
      !look(names.oldFile, known, true, &working[1]) || !look(names.file, known, false, &dir))
    return false;
  takeUnrecordedNew(known, &working[0]);
  for (const Look& w : working) {
    if (w.held != Held::kOther) continue;
    printNote(true, "%s: %s is in the way, and no run of this program left it there; remove it "
              "if it is not yours (another program may have saved %s while a run was "
              "interrupted)", shown, w.path->c_str(), shown);
    return false;
  }
  const Look* old = nullptr;  // a working name of the old contents
  const Look* fresh = nullptr;
  for (const Look& w : working) {
    if (w.held == Held::kOld) old = old ? old : &w;
    if (w.held == Held::kNew) fresh = fresh ? fresh : &w;
  }
  bool ok = true;
  if (old && dir.held == Held::kNothing) {
    // Killed between the two renames of a file system without links.
    if (dryRun) {
      printNote(NoteKind::kInfo,
                "%s: would be put back from %s, where an interrupted run left it", shown,
                old->path->c_str());
    } else if (!host().renameNoReplace(old->path->c_str(), names.file.c_str())) {
      printError(old->path->c_str());
      return false;
    } else {
      printNote(NoteKind::kInfo, "%s: put back from %s, where an interrupted run left it", shown,
                old->path->c_str());
    }
  } else if (old && (dir.held == Held::kOld && dir.info.sameFile(old->info))) {
    // Killed before the new file took the name: the second name goes.
    ok = removeName(*old->path, shown, dryRun, "a second name an earlier run left it");
  } else if (old && dir.held != Held::kNew) {
    // The new file never took the name, or did and another file has it now
    // (made after the run was killed): which one the sysop wants, only the
    // sysop can say.
    printNote(true, "%s: an interrupted run left its old contents in %s, and %s is another "
              "file now; compare the two and remove one by hand", shown, old->path->c_str(),
              shown);
    return false;
  } else if (old) {
    // Killed after the new file took the name (it still has it): the old
    // contents become the backup, as they were about to.
    FileInfo backup;
    const bool same = presenceOf(names.backup.c_str(), &backup) == Presence::kPresent &&
                      backup.sameFile(old->info);
    if (dryRun) {
      printNote(NoteKind::kInfo,
                "%s: would make %s the backup %s, as an interrupted run left it; it "
                "would not be rewritten again", shown, old->path->c_str(), names.backup.c_str());
    } else {
      if (!(same ? host().remove(old->path->c_str())
                 : host().renameReplacing(old->path->c_str(), names.backup.c_str()))) {
        printError(old->path->c_str());
        return false;
      }
      printNote(NoteKind::kInfo, "%s: made the backup %s from what an interrupted run left; not "
                "rewritten again", shown, names.backup.c_str());
    }
    *finished = true;
  }
  // Any other name of the old file, and the new file where it is not the
  // DIR file, go.
  for (const Look& w : working) {
    if (!ok) break;
    if (&w == old || w.held == Held::kNothing) continue;
    if (w.held == Held::kOld)
      ok = removeName(*w.path, shown, dryRun, "a second name an earlier run left it");
    else if (dryRun)
      printNote(NoteKind::kInfo, "%s: would remove the unfinished new file an interrupted run left",
                w.path->c_str());
    else if (!host().remove(w.path->c_str()))
      printError(w.path->c_str()), ok = false;
    else
      printNote(NoteKind::kInfo, "%s: removed the unfinished new file an interrupted run left",
                w.path->c_str());
  }
  if (ok && !dryRun && log && !log->cleared(names))
    printNote(false, "%s: the journal cannot record that what an interrupted run left was dealt "
              "with (%s)", shown, errorText(errno));
  return ok;
}
