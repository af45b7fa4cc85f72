#include "dirfile/safe_rewrite.h"

#include <cerrno>

#include <functional>
#include <map>
#include <string>

#include "dirfile/file_copy.h"
#include "dirfile/locked_dir_file.h"
#include "dirfile/new_dir_file.h"
#include "dirfile/rewrite_event.h"
#include "dirfile/rewrite_log.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/platform.h"
#include "platform/sys_error.h"
#include "text/checksum.h"

// ---- The names ----

namespace {
const char kNewSuffix[] = ".dirweed-new";
const char kOldSuffix[] = ".dirweed-old";
}  // namespace

RewriteNames::RewriteNames(const std::string& file, const std::string& backup)
    : file(file),
      backup(backup),
      newFile(file + kNewSuffix),
      oldFile(file + kOldSuffix),
      folder(hostFolderOf(file)) {}

// ---- Telling what happened ----

namespace {

using Kind = RewriteEvent::Kind;

void tell(const RewriteContext& ctx, Kind kind, const char* shown = nullptr,
          const std::string* path = nullptr, SysError error = SysError()) {
  RewriteEvent event(kind);
  event.shown = shown;
  event.path = path;
  event.error = error;
  ctx.events.tell(event);
}

// The system's reason a call about `path` failed, or one that `label` names.
void systemError(const RewriteContext& ctx, const std::string& path, SysError error) {
  tell(ctx, Kind::kSystemError, nullptr, &path, error);
}
void systemError(const RewriteContext& ctx, const char* label, SysError error) {
  RewriteEvent event(Kind::kSystemError);
  event.label = label;
  event.error = error;
  ctx.events.tell(event);
}

// What is said of the rewrite's names as a whole.
void tellOfNames(const RewriteContext& ctx, Kind kind, const RewriteNames& names,
                 const std::string& path) {
  RewriteEvent event(kind);
  event.names = &names;
  event.path = &path;
  ctx.events.tell(event);
}

}  // namespace

// ---- Lasting names ----

namespace {

// Flushes the DIR file's folder, so that what was renamed, linked or
// removed in it lasts before a journal record relies on it: the journal
// may lie on another file system, whose flush carries nothing of this
// folder. A folder this user may not read (and so cannot flush) is only
// warned of; any other failure is reported, and false.
bool flushFolder(const RewriteContext& ctx, const RewriteNames& names) {
  const Status synced = ctx.platform.syncFolder(names.folder.c_str());
  if (synced) return true;
  const SysError error = synced.error();
  if (error.is(EACCES)) {
    tell(ctx, Kind::kFolderNotFlushed, nullptr, &names.folder);
    return true;
  }
  systemError(ctx, names.folder, error);
  return false;
}

}  // namespace

// ---- The state of the disk, as a later run finds it ----

namespace {

// What a name holds, as far as the journal tells.
enum class Held { kNothing, kOld, kNew, kOther };

struct Look {
  const std::string* path;
  Held held = Held::kNothing;
  FileInfo info;
  // On a volume without file numbers: the recorded bytes it was known by.
  bool byBytes = false;
  KnownFiles::Bytes bytes;
};

// Whether the file at `path`, which `info` describes, holds one of the
// recorded contents. A file not yet recorded so is taken on its number
// only where `byNumber`.
bool holdsRecorded(const RewriteContext& ctx, const std::string& path, const FileInfo& info,
                   const KnownFiles::Known& known, bool byNumber) {
  if (known.bytes.empty()) return byNumber;
  bool sizeFits = false;
  for (const KnownFiles::Bytes& b : known.bytes)
    sizeFits = sizeFits || b.size == static_cast<uint64_t>(info.size);
  if (!sizeFits) return false;
  File in = File::openRead(ctx.platform, path.c_str());
  FileInfo opened;
  Checksum sum;
  if (!in || !in.info(&opened) || !opened.sameFile(info) || !copyBytes(in, nullptr, -1, &sum))
    return false;
  for (const KnownFiles::Bytes& b : known.bytes)
    if (b.size == static_cast<uint64_t>(info.size) && b.sum == sum.value()) return true;
  return false;
}

// Whether the file at `path`, which `info` describes, holds exactly the
// recorded bytes `b` (`whole`), or grew past them and begins with them (a
// file of their very size is one to look at whole).
bool beginsWith(const RewriteContext& ctx, const std::string& path, const FileInfo& info,
                const KnownFiles::Bytes& b, bool whole) {
  const uint64_t size = static_cast<uint64_t>(info.size);
  if (whole ? size != b.size : size <= b.size) return false;
  File in = File::openRead(ctx.platform, path.c_str());
  FileInfo opened;
  Checksum sum;
  const int64_t count = static_cast<int64_t>(b.size);
  return in && in.info(&opened) && opened.sameFile(info) &&
         copyBytes(in, nullptr, count, &sum).value() == count && sum.value() == b.sum;
}

// Where the volume keeps no file numbers, a number tells nothing (another
// file may have taken it over: see FileInfo::numbered); what a file holds
// does. Under a working name it must hold recorded bytes whole; under the
// DIR name it may have grown since (an upload), but must begin with them.
// A file whose bytes were never recorded is none of the run's here.
void lookByBytes(const RewriteContext& ctx, const std::string& path, const KnownFiles& known,
                 bool working, Look* seen) {
  auto find = [&](const std::map<KnownFiles::Id, KnownFiles::Known>& files, bool whole) {
    for (const auto& file : files)
      for (const KnownFiles::Bytes& b : file.second.bytes)
        if (beginsWith(ctx, path, seen->info, b, whole)) {
          seen->byBytes = true;
          seen->bytes = b;
          return true;
        }
    return false;
  };
  if (find(known.olds, true))
    seen->held = Held::kOld;
  else if (find(known.news, true))
    seen->held = Held::kNew;
  else if (!working && find(known.olds, false))
    seen->held = Held::kOld;
  else if (!working && find(known.news, false))
    seen->held = Held::kNew;
}

// Whether the old contents under a working name are still the DIR file:
// its other name, or, where there are no file numbers, a DIR file that
// begins with the very bytes they hold, so that they may go.
bool stillTheDirFile(const Look& dir, const Look& old) {
  if (dir.held != Held::kOld) return false;
  if (!dir.info.numbered || !old.info.numbered)
    return dir.byBytes && old.byBytes && dir.bytes.size == old.bytes.size &&
           dir.bytes.sum == old.bytes.sum;
  return dir.info.sameFile(old.info);
}

// Looks at `path` and says what it holds; false (reported) when the query
// failed. Under a working name a file counts as the run's only when it
// also holds what the journal recorded of it; under the DIR name, where
// nothing is ever deleted or moved for what it holds, its number will do.
bool look(const RewriteContext& ctx, const std::string& path, const KnownFiles& known, bool working,
          Look* seen) {
  seen->path = &path;
  const Reasoned<Presence> there = presenceOf(ctx.platform, path.c_str(), &seen->info);
  switch (there) {
    case Presence::kAbsent:
      seen->held = Held::kNothing;
      return true;
    case Presence::kUnknown:
      systemError(ctx, path, there.error());
      return false;
    case Presence::kPresent:
      break;
  }
  seen->held = Held::kOther;
  // A link or anything but a regular file is never what a run left.
  if (seen->info.kind != FileInfo::kRegular) return true;
  if (!seen->info.numbered) {
    lookByBytes(ctx, path, known, working, seen);
    return true;
  }
  const KnownFiles::Id id(seen->info.device, seen->info.inode);
  auto old = known.olds.find(id);
  auto fresh = known.news.find(id);
  // (The board may have appended to the DIR file since: its bytes are not
  // compared.)
  if (!working) {
    if (old != known.olds.end())
      seen->held = Held::kOld;
    else if (fresh != known.news.end())
      seen->held = Held::kNew;
    return true;
  }
  if (old != known.olds.end() && holdsRecorded(ctx, path, seen->info, old->second, false))
    seen->held = Held::kOld;
  // A new file whose bytes were never recorded (killed while it was
  // written) has no other name: a second name of someone's file is not it.
  else if (fresh != known.news.end() &&
           holdsRecorded(ctx, path, seen->info, fresh->second, seen->info.links == 1))
    seen->held = Held::kNew;
  return true;
}

// A new file the latest attempt made under its name but was killed before
// it could record which (or, without file numbers, before it recorded its
// bytes): only a file of the running user's, with no other name (not a
// second name of someone's file), counts, and it is only ever removed.
void takeUnrecordedNew(const RewriteContext& ctx, const KnownFiles& known, Look* seen) {
  const KnownFiles::Unsettled& latest = known.latestNew;
  if (seen->held == Held::kOther && latest.pending &&
      (!latest.identified || !seen->info.numbered) && seen->info.kind == FileInfo::kRegular &&
      seen->info.links == 1 && ctx.platform.isOwnFile(seen->path->c_str(), seen->info))
    seen->held = Held::kNew;
}

// What the three names of a rewrite hold: the DIR name and the two working
// names.
struct DiskState {
  Look dir;
  Look working[2];  // the new file's working name, then the old file's
};

// Classifies what is under each name, by what the journal knows; false
// (reported) when a name could not be looked at.
bool classify(const RewriteContext& ctx, const RewriteNames& names, const KnownFiles& known,
              DiskState* state) {
  if (!look(ctx, names.newFile, known, true, &state->working[0]) ||
      !look(ctx, names.oldFile, known, true, &state->working[1]) ||
      !look(ctx, names.file, known, false, &state->dir))
    return false;
  takeUnrecordedNew(ctx, known, &state->working[0]);
  return true;
}

// Removes a working name, or says what a real run would.
bool removeName(const RewriteContext& ctx, const std::string& path, const char* shown, bool dryRun,
                const char* what) {
  RewriteEvent removed(Kind::kSecondNameRemoved);
  removed.shown = shown;
  removed.path = &path;
  removed.label = what;
  removed.dryRun = dryRun;
  const Status gone = dryRun ? Status::ok() : ctx.platform.remove(path.c_str());
  if (!gone) {
    systemError(ctx, path, gone.error());
    return false;
  }
  ctx.events.tell(removed);
  return true;
}

}  // namespace

// ---- The last step, shared ----

namespace {

// Whether `backup` is another name of `old`. Only a file with two names
// can be: where there are no hard links, every file has one, and where
// there are no file numbers, two files may look alike.
bool isSecondName(const FileInfo& backup, const FileInfo& old) {
  return backup.numbered && old.numbered && backup.links > 1 && backup.sameFile(old);
}

// Whether the backup name already names the old file (`old`): a hard link
// made by hand, or the recovery of a run killed right after the step.
bool backupIsOld(Platform& platform, const RewriteNames& names, const FileInfo& old,
                 Presence* backupPresence) {
  FileInfo backup;
  *backupPresence = presenceOf(platform, names.backup.c_str(), &backup);
  return *backupPresence == Presence::kPresent && isSecondName(backup, old);
}

// The old file, under the working name `oldName`, becomes the backup: it
// is renamed over the backup name, which replaces an older backup in one
// step; where the backup is already the old file, the working name only
// goes. False, with nothing changed, when that fails.
Status finishBackup(Platform& platform, const RewriteNames& names, const std::string& oldName,
                    bool oldIsBackup) {
  return oldIsBackup ? platform.remove(oldName.c_str())
                     : platform.renameReplacing(oldName.c_str(), names.backup.c_str());
}

}  // namespace

// ---- The forward path ----

namespace {

// Something this program did not make has a working name: another program's
// or another user's. It is left as it is.
void tellInTheWay(const RewriteContext& ctx, const char* shown, const std::string& name) {
  tell(ctx, Kind::kInTheWay, shown, &name);
}

// Puts the old file back under the DIR name, over the new one if it is
// there, after a failed or abandoned step. When that fails too, says where
// the old contents are.
// Where the old contents are when the new file has the DIR name and they
// could not be put back: said even while a break is pending, since the
// sysop must know.
void sayOldContentsAt(const RewriteContext& ctx, const RewriteNames& names,
                      const std::string& where) {
  tellOfNames(ctx, Kind::kOldContentsAt, names, where);
}

bool putOldBack(const RewriteContext& ctx, const RewriteNames& names, bool newInPlace) {
  const Status back = ctx.platform.renameReplacing(names.oldFile.c_str(), names.file.c_str());
  if (back) {
    flushFolder(ctx, names);
    return true;
  }
  systemError(ctx, "rename (restore)", back.error());
  if (newInPlace)
    sayOldContentsAt(ctx, names, names.oldFile);
  else
    tellOfNames(ctx, Kind::kContentsAt, names, names.oldFile);
  return false;
}

// Exchanges the two names back after the new file took the DIR name by
// an exchange: the DIR file is as it was, the new file under its working
// name again. When that fails, says where the old contents are.
// `oldCameOut` tells whether what came out under the working name is the
// old file as it was read.
bool exchangeBack(const RewriteContext& ctx, const RewriteNames& names, NewDirFile& fresh,
                  bool oldCameOut) {
  const Reasoned<Platform::ExchangeResult> back =
      ctx.platform.exchange(names.newFile.c_str(), names.file.c_str());
  if (back == Platform::kExchanged) {
    fresh.givenBack();
    flushFolder(ctx, names);
    return true;
  }
  systemError(ctx, "rename (restore)", back.error());
  if (oldCameOut)
    sayOldContentsAt(ctx, names, names.newFile);
  else
    tellOfNames(ctx, Kind::kDirFileHeldNow, names, names.newFile);
  return false;
}

// Step 3, from either way of putting the new file in place: what is under
// `name` now, where the old file should be, against the DIR file as it was
// read and locked (`before`), and whether a writer opened it meanwhile
// (the lease, let go here).
struct CameOut {
  bool known = false;      // the query succeeded
  SysError error;          // why not
  bool sameFile = false;   // it is the file that was read
  bool unchanged = false;  // and has not changed since
  bool leaseBroken = false;
};

CameOut lookAtOldFile(Platform& platform, const std::string& name, const FileInfo& before,
                      LockedDirFile& old) {
  CameOut out;
  FileInfo now;
  const Status looked = platform.pathInfo(name.c_str(), false, &now);
  out.known = looked;
  out.error = looked.error();
  out.sameFile = out.known && now.sameFile(before);
  out.unchanged = out.known && now.unchangedSince(before);
  out.leaseBroken = old.leaseBroken();
  old.endLease();
  return out;
}

// Steps 4 and 5, from either way of putting the new file in place:
// `oldName` holds the old file.
Replacement keepOldAsBackup(const RewriteContext& ctx, const RewriteNames& names,
                            const std::string& oldName, const FileInfo& before,
                            Presence backupPresence, const FileInfo& olderBackup,
                            const std::function<Replacement()>& undo) {
  // A backup that is already another name of the old file (a hard link
  // made by hand) holds its contents as it is.
  const bool oldIsBackup = backupPresence == Presence::kPresent &&
                           isSecondName(olderBackup, before);
  const Status madeBackup = finishBackup(ctx.platform, names, oldName, oldIsBackup);
  if (!madeBackup) {
    systemError(ctx, names.backup, madeBackup.error());
    return undo();
  }
  if (backupPresence == Presence::kPresent && !oldIsBackup)
    tell(ctx, Kind::kOverwritten, nullptr, &names.backup);

  // The replacement stands either way (a failure to flush is reported).
  flushFolder(ctx, names);
  return Replacement::kDone;
}

// Steps 2 and 3 where names cannot be exchanged: by a second name of the
// old file, or by moving it aside.
Replacement replaceByRename(const RewriteContext& ctx, const RewriteNames& names,
                            LockedDirFile& old, const FileInfo& before, NewDirFile& fresh,
                            Presence backupPresence, const FileInfo& olderBackup,
                            const char* shown) {
  bool linked = false;
  const Reasoned<Platform::LinkResult> link =
      ctx.platform.hardLink(names.file.c_str(), names.oldFile.c_str());
  switch (link) {
    case Platform::kLinked:
      linked = true;
      break;
    case Platform::kNoLinks: {
      const Status moved = ctx.platform.renameNoReplace(names.file.c_str(), names.oldFile.c_str());
      if (!moved) {
        const SysError error = moved.error();
        if (error.is(EEXIST))
          tellInTheWay(ctx, shown, names.oldFile);
        else
          systemError(ctx, "rename (backup)", error);
        return Replacement::kFailed;
      }
      break;
    }
    case Platform::kLinkFailed: {
      const SysError error = link.error();
      if (error.is(EEXIST))
        tellInTheWay(ctx, shown, names.oldFile);
      else
        systemError(ctx, names.oldFile, error);
      return Replacement::kFailed;
    }
  }

  // The DIR name may have been given to another file since the last check
  // (an editor that saves by renaming): then that file is not what was
  // read. With a second name, the DIR name itself is looked at, right
  // before it is replaced; moved aside, the file moved is.
  // A look that fails proves nothing: the step is undone the same way, and
  // the file left as it was.
  FileInfo named;
  const std::string& looked = linked ? names.file : names.oldFile;
  const Reasoned<Presence> seen = presenceOf(ctx.platform, looked.c_str(), &named);
  if (seen == Presence::kUnknown || (seen == Presence::kPresent && !named.sameFile(before))) {
    const Replacement result = seen == Presence::kUnknown ? Replacement::kFailed
                                                          : Replacement::kChanged;
    if (seen == Presence::kUnknown) systemError(ctx, looked, seen.error());
    if (linked) {
      if (!ctx.platform.remove(names.oldFile.c_str()))
        tell(ctx, Kind::kSecondNameLeft, shown, &names.oldFile);
    } else if (!ctx.platform.renameNoReplace(names.oldFile.c_str(), names.file.c_str())) {
      return putOldBack(ctx, names, false) ? result : Replacement::kStranded;
    }
    flushFolder(ctx, names);
    return result;
  }

  const Status placed = ctx.platform.renameReplacing(names.newFile.c_str(), names.file.c_str());
  if (!placed) {
    systemError(ctx, names.file, placed.error());
    if (linked) {
      // The second name harms nothing: the next run removes it.
      if (!ctx.platform.remove(names.oldFile.c_str()))
        tellOfNames(ctx, Kind::kSecondNameLeftForNextRun, names, names.oldFile);
      else
        flushFolder(ctx, names);
    } else if (!putOldBack(ctx, names, false))
      return Replacement::kStranded;
    return Replacement::kFailed;
  }
  fresh.taken();

  // An upload written to the old file after it was last checked is not in
  // the new one. (A query that fails, as under a break, tells nothing: the
  // replacement goes on.)
  const CameOut out = lookAtOldFile(ctx.platform, names.oldFile, before, old);
  if ((out.known && !out.unchanged) || out.leaseBroken) {
    if (!putOldBack(ctx, names, true)) return Replacement::kStranded;
    return Replacement::kChanged;
  }
  return keepOldAsBackup(ctx, names, names.oldFile, before, backupPresence, olderBackup, [&] {
    return putOldBack(ctx, names, true) ? Replacement::kFailed : Replacement::kStranded;
  });
}

}  // namespace

Replacement replaceDirFile(const RewriteContext& ctx, const RewriteNames& names, LockedDirFile& old,
                           const FileInfo& before, NewDirFile& fresh, const char* shown) {
  // Step 1. Whatever has the working name now was put there by another
  // program, or another user: it is not replaced.
  const Status given = fresh.giveName();
  if (!given) {
    const SysError error = given.error();
    if (error.is(EEXIST))
      tellInTheWay(ctx, shown, names.newFile);
    else
      systemError(ctx, names.newFile, error);
    return Replacement::kFailed;
  }
  old.closeFile();
  fresh.closeFile();
  FileInfo olderBackup;
  const Reasoned<Presence> backupPresence =
      presenceOf(ctx.platform, names.backup.c_str(), &olderBackup);
  if (backupPresence == Presence::kUnknown) {
    systemError(ctx, names.backup, backupPresence.error());
    return Replacement::kFailed;
  }

  // Step 2.
  const Reasoned<Platform::ExchangeResult> exchanged =
      ctx.platform.exchange(names.newFile.c_str(), names.file.c_str());
  switch (exchanged) {
    case Platform::kExchanged:
      // From here the working name holds the old file: never delete it.
      fresh.taken();
      break;
    case Platform::kNoExchange:
      return replaceByRename(ctx, names, old, before, fresh, backupPresence, olderBackup, shown);
    case Platform::kExchangeFailed:
      systemError(ctx, names.file, exchanged.error());
      return Replacement::kFailed;
  }

  // Step 3. A query that fails proves nothing: the names go back, and the
  // file is left as it was.
  const CameOut out = lookAtOldFile(ctx.platform, names.newFile, before, old);
  if (!out.known) {
    systemError(ctx, names.newFile, out.error);
    return exchangeBack(ctx, names, fresh, false) ? Replacement::kFailed : Replacement::kStranded;
  }
  if (!out.unchanged || out.leaseBroken)
    return exchangeBack(ctx, names, fresh, out.sameFile) ? Replacement::kChanged
                                                         : Replacement::kStranded;

  // Steps 4 and 5.
  return keepOldAsBackup(ctx, names, names.newFile, before, backupPresence, olderBackup, [&] {
    return exchangeBack(ctx, names, fresh, true) ? Replacement::kFailed : Replacement::kStranded;
  });
}

// ---- The recovery of an interrupted run ----

bool clearLeftovers(const RewriteContext& ctx, const RewriteNames& names, const char* shown,
                    bool dryRun, RewriteLog* log, bool* finished) {
  *finished = false;
  // The journal is read only when something is there to judge.
  FileInfo info;
  const Reasoned<Presence> newHere = presenceOf(ctx.platform, names.newFile.c_str(), &info);
  if (newHere == Presence::kUnknown) {
    systemError(ctx, names.newFile, newHere.error());
    return false;
  }
  const Reasoned<Presence> oldHere = presenceOf(ctx.platform, names.oldFile.c_str(), &info);
  if (oldHere == Presence::kUnknown) {
    systemError(ctx, names.oldFile, oldHere.error());
    return false;
  }
  if (newHere == Presence::kAbsent && oldHere == Presence::kAbsent) return true;
  KnownFiles known;
  const Status read = log ? log->knownFiles(names, &known) : Status::ok();
  if (!read) {
    tell(ctx, Kind::kJournalNotRead, shown, nullptr, read.error());
    return false;
  }
  DiskState state;
  if (!classify(ctx, names, known, &state)) return false;
  const Look* working = state.working;
  const Look& dir = state.dir;
  for (int i = 0; i < 2; ++i) {
    const Look& w = working[i];
    if (w.held != Held::kOther) continue;
    tell(ctx, Kind::kLeftoverInTheWay, shown, w.path);
    return false;
  }
  const Look* old = nullptr;  // a working name of the old contents
  const Look* fresh = nullptr;
  for (int i = 0; i < 2; ++i) {
    const Look& w = working[i];
    if (w.held == Held::kOld) old = old ? old : &w;
    if (w.held == Held::kNew) fresh = fresh ? fresh : &w;
  }
  bool ok = true;
  if (old && dir.held == Held::kNothing) {
    // Killed between the two renames of a file system without links.
    const Status back = dryRun
                            ? Status::ok()
                            : ctx.platform.renameNoReplace(old->path->c_str(), names.file.c_str());
    if (!back) {
      systemError(ctx, *old->path, back.error());
      return false;
    }
    RewriteEvent putBack(Kind::kPutBack);
    putBack.shown = shown;
    putBack.path = old->path;
    putBack.dryRun = dryRun;
    ctx.events.tell(putBack);
  } else if (old && stillTheDirFile(dir, *old)) {
    // Killed before the new file took the name: the second name goes.
    ok = removeName(ctx, *old->path, shown, dryRun, "a second name an earlier run left it");
  } else if (old && dir.held != Held::kNew) {
    // The new file never took the name, or did and another file has it now
    // (made after the run was killed): which one the sysop wants, only the
    // sysop can say.
    tell(ctx, Kind::kOldContentsBesideAnother, shown, old->path);
    return false;
  } else if (old) {
    // Killed after the new file took the name (it still has it): the old
    // contents become the backup, as they were about to.
    Presence backupPresence;
    const bool same = backupIsOld(ctx.platform, names, old->info, &backupPresence);
    if (!dryRun) {
      const Status madeBackup = finishBackup(ctx.platform, names, *old->path, same);
      if (!madeBackup) {
        systemError(ctx, *old->path, madeBackup.error());
        return false;
      }
    }
    RewriteEvent made(Kind::kBackupMadeFromLeftover);
    made.names = &names;
    made.shown = shown;
    made.path = old->path;
    made.dryRun = dryRun;
    ctx.events.tell(made);
    *finished = true;
  }
  // Any other name of the old file, and the new file where it is not the
  // DIR file, go.
  for (int i = 0; i < 2; ++i) {
    const Look& w = working[i];
    if (!ok) break;
    if (&w == old || w.held == Held::kNothing) continue;
    if (w.held == Held::kOld) {
      ok = removeName(ctx, *w.path, shown, dryRun, "a second name an earlier run left it");
    } else if (const Status gone = dryRun ? Status::ok() : ctx.platform.remove(w.path->c_str());
               !gone) {
      systemError(ctx, *w.path, gone.error());
      ok = false;
    } else {
      RewriteEvent removed(Kind::kUnfinishedRemoved);
      removed.path = w.path;
      removed.dryRun = dryRun;
      ctx.events.tell(removed);
    }
  }
  // The journal says what was left is dealt with only once the folder
  // shows it after a power cut too: else the next run would find the old
  // contents back under a working name that no record names any more.
  if (ok && !dryRun && !flushFolder(ctx, names)) return false;
  if (ok && !dryRun && log) {
    const Status recorded = log->cleared(names);
    if (!recorded) tell(ctx, Kind::kClearedNotRecorded, shown, nullptr, recorded.error());
  }
  return ok;
}

// ---- The start and the tail of an attempt ----

namespace {

void tellJournalFailure(const RewriteContext& ctx, const char* shown, SysError error) {
  tell(ctx, Kind::kJournalNotWritten, shown, nullptr, error);
}

// The old file becomes the backup, and the journal tells an undo that it
// holds what was read: the board may have written the last of it without
// a flush, and a power cut would then leave the backup without it (or
// with zeros in its place). Where this user may not write the file, and
// so cannot flush it (Windows), that is said and the rewrite goes on.
bool flushOldFile(const RewriteContext& ctx, LockedDirFile& dir, const char* shown) {
  const Status flushed = dir.file().syncData();
  if (flushed) return true;
  const SysError error = flushed.error();
  if (error.is(EACCES)) {
    tell(ctx, Kind::kOldFileNotFlushed, shown);
    return true;
  }
  systemError(ctx, shown, error);
  return false;
}

}  // namespace

bool startNewFile(const RewriteContext& ctx, const RewriteNames& names, const char* shown,
                  const FileInfo& old, NewDirFile& fresh, RewriteLog* log) {
  const Status created = fresh.createUnnamed();
  const bool unnamed = created;
  if (!unnamed) {
    const SysError error = created.error();
    if (!error.is(ENOSYS)) {
      systemError(ctx, names.newFile, error);
      return false;
    }
  }
  const Status intent = log ? log->intent(names, shown, old, !unnamed) : Status::ok();
  if (!intent) {
    tellJournalFailure(ctx, shown, intent.error());
    return false;
  }
  if (unnamed) return true;
  const Status named = fresh.createNamed();
  if (!named) {
    systemError(ctx, names.newFile, named.error());
    return false;
  }
  FileInfo made;
  Status recorded = log ? fresh.file().info(&made) : Status::ok();
  if (log && recorded) recorded = log->made(made);
  if (!recorded) {
    tellJournalFailure(ctx, shown, recorded.error());
    return false;
  }
  return true;
}

Attempt putInPlace(const RewriteContext& ctx, const RewriteNames& names, LockedDirFile& dir,
                   NewDirFile& fresh, const char* shown, bool allowOwnerChange, RewriteLog* log,
                   uint64_t oldSum, uint64_t newSum) {
  using Outcome = Attempt::Outcome;
  const FileInfo before = dir.info();
  // Step 1.
  Platform::AttributeCopy kept;
  const Status copied = fresh.file().copyAttributesFrom(dir.file(), before, &kept);
  if (!copied) return Attempt::failed(copied.error().text());
  if (!allowOwnerChange && (!kept.ownerKept || !kept.aclKept)) {
    if (!kept.ownerKept) {
      RewriteEvent lost(Kind::kOwnerNotKept);
      lost.shown = shown;
      lost.old = &before;
      lost.error = SysError(kept.ownerError);
      ctx.events.tell(lost);
    }
    if (!kept.aclKept) tell(ctx, Kind::kAclNotKept, shown, nullptr, SysError(kept.aclError));
    return Attempt::ended(Outcome::kFailed);
  }
  // Step 2.
  const Status flushed = fresh.file().sync();
  if (!flushed) return Attempt::failed(flushed.error().text());
  FileInfo made;
  const Status looked = fresh.file().info(&made);
  if (!looked) return Attempt::failed(looked.error().text());
  // Step 3. No other run can know the file yet, so a lock that comes back
  // busy tells of no other run (only of a lock that tells files apart less
  // well than their names do): the rewrite goes on without it, as on a
  // file system without locks. A lock call that fails outright is an error
  // of the new file like any other: the rewrite stops there, and the DIR
  // file stays as it is.
  const Reasoned<Platform::LockResult> locked = fresh.file().lock(fresh.lockSlot());
  if (locked == Platform::kLockFailed) return Attempt::failed(locked.error().text());

  // Step 4. A writer that opens the file from here on is noticed.
  if (!dir.leaseAgainstWriters()) return Attempt::ended(Outcome::kFailed);

  // Step 5. Did the DIR file change while it was read (an upload
  // appended), or another file take its name?
  FileInfo now;
  FileInfo named;
  const Status lookedAgain = dir.file().info(&now);
  if (!lookedAgain) {
    systemError(ctx, shown, lookedAgain.error());
    return Attempt::ended(Outcome::kFailed);
  }
  const Status there = ctx.platform.pathInfo(names.file.c_str(), true, &named);
  if (!there) {
    const SysError error = there.error();
    if (!error.is(ENOENT)) {
      systemError(ctx, shown, error);
      return Attempt::ended(Outcome::kFailed);
    }
    return Attempt::ended(Outcome::kChanged);
  }
  if (!now.unchangedSince(before) || !named.sameFile(before))
    return Attempt::ended(Outcome::kChanged);
  // Step 6.
  if (!flushOldFile(ctx, dir, shown)) return Attempt::ended(Outcome::kFailed);

  // Step 7: what the journal must hold before the file is replaced.
  const Status recordedNew = log ? log->newFile(made, newSum, before, oldSum) : Status::ok();
  if (!recordedNew) {
    tellJournalFailure(ctx, shown, recordedNew.error());
    return Attempt::ended(Outcome::kFailed);
  }
  if (!kept.ownerKept) {
    RewriteEvent changed(Kind::kOwnerChanged);
    changed.shown = shown;
    changed.made = &made;
    changed.old = &before;
    ctx.events.tell(changed);
  }
  if (!kept.aclKept) tell(ctx, Kind::kAclLost, shown, nullptr, SysError(kept.aclError));
  if (kept.listError != 0)
    tell(ctx, Kind::kAttributesLost, shown, nullptr, SysError(kept.listError));
  for (const Platform::AttributeCopy::Lost& lost : kept.lost) {
    RewriteEvent gone(Kind::kAttributeLost);
    gone.shown = shown;
    gone.label = lost.name.c_str();
    gone.error = SysError(lost.error);
    ctx.events.tell(gone);
  }
  // Step 8.
  switch (replaceDirFile(ctx, names, dir, before, fresh, shown)) {
    case Replacement::kDone: {
      // Step 9. The new record is on disk: --undo takes the file the run
      // put in place as done whether or not this record follows it.
      const Status recordedDone = log ? log->done(made, newSum, before, oldSum) : Status::ok();
      if (!recordedDone) tell(ctx, Kind::kDoneNotRecorded, shown, nullptr, recordedDone.error());
      Attempt replaced = Attempt::ended(Outcome::kReplaced);
      replaced.made = made;
      replaced.old = before;
      return replaced;
    }
    case Replacement::kFailed:
      return Attempt::ended(Outcome::kFailed);
    case Replacement::kStranded:
      return Attempt::ended(Outcome::kStranded);
    case Replacement::kChanged:
      break;
  }
  return Attempt::ended(Outcome::kChanged);
}

void endAttempt(RewriteLog* log) {
  if (log) log->ended();
}
