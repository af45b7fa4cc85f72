// Remembers the DIR file that is between its rename to the backup and the
// end of its rewrite, so that a console break can put it back exactly as it
// was instead of leaving a partial file under the real name (which the next
// run would back up over the only complete copy).
#ifndef DIRWEED_DIRFILE_REWRITE_GUARD_H_
#define DIRWEED_DIRFILE_REWRITE_GUARD_H_

#include <string>

void beginRewrite(const std::string& path, const std::string& backup);
void endRewrite();
// Deletes the partial new file and renames the backup back, when a rewrite
// is in flight. Called by the break action.
void restoreInterruptedRewrite();

#endif  // DIRWEED_DIRFILE_REWRITE_GUARD_H_
