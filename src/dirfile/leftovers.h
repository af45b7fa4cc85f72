// What a run that was killed in the middle of a rewrite can leave beside a
// DIR file, and how the next run deals with it, before it rewrites the file
// itself (and only while it holds the file's lock, so no run that is still
// at work is disturbed). Nothing under a working name is taken on its
// name: another user of a shared folder may put anything there, a hard
// link to a file of the board's among them. A file counts as a run's
// leftover only when the journal's record of an unfinished attempt at this
// DIR file names it, by device and inode; anything else there is reported
// and left alone, and the DIR file is not rewritten. (One exception: where
// the new file has its name from the start, a run killed between making it
// and recording it leaves a file of its user's with no other name under the
// new file's working name; that one is removed.)
// - the new file under a working name: incomplete, or complete but never
//   put in place; deleted.
// - the old file under a working name (after an exchange of names it is
//   under the new file's; on its way to the backup name):
//   - with no DIR file (a file system without hard links, killed between
//     its two renames): it is the DIR file, and goes back under its name;
//   - the very file the DIR name still names: the second name goes;
//   - another file: the new file had taken the DIR name, and this is the
//     old contents, which now take the backup name, as they would have.
//     That run's rewrite is then finished: the DIR file is not rewritten
//     again, or its backup would be replaced at once by the rewritten file
//     and the old contents lost.
#ifndef DIRWEED_DIRFILE_LEFTOVERS_H_
#define DIRWEED_DIRFILE_LEFTOVERS_H_

#include "dirfile/rewrite_log.h"
#include "dirfile/rewrite_names.h"

// False, with a report, when something is in the way that this program did
// not leave; the DIR file must then not be rewritten. `*finished` tells
// whether an interrupted run's rewrite was finished here. With `dryRun`
// nothing is changed: each note says what a real run would do. `log` is
// the journal, read for what unfinished attempts left (and told when that
// is dealt with); without one, nothing under a working name is trusted.
bool clearLeftovers(const RewriteNames& names, const char* shown, bool dryRun, RewriteLog* log,
                    bool* finished);

#endif  // DIRWEED_DIRFILE_LEFTOVERS_H_
