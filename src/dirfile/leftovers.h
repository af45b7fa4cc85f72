// What a run that was killed in the middle of a rewrite can leave beside a
// DIR file, and how the next run deals with it, before it rewrites the file
// itself (and only while it holds the file's lock, so no run that is still
// at work is disturbed):
// - the new file under its working name: incomplete, or complete but never
//   put in place; deleted.
// - the old file under its working name, on its way to the backup name:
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

#include "dirfile/rewrite_names.h"

// False, with a report, when something is in the way that this program did
// not leave; the DIR file must then not be rewritten. `*finished` tells
// whether an interrupted run's rewrite was finished here. With `dryRun`
// nothing is changed: each note says what a real run would do.
bool clearLeftovers(const RewriteNames& names, const char* shown, bool dryRun, bool* finished);

#endif  // DIRWEED_DIRFILE_LEFTOVERS_H_
