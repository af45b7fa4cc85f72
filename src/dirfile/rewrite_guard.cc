/*
 * Holds one pending rewrite at a time; a second begin overwrites the paths of the first.
 */
#include "dirfile/rewrite_guard.h"

#include "dirfile/dir_cleaner.h"

namespace {
bool inFlight = false;
std::string flightPath;
std::string flightBackup;
}  // namespace

void beginRewrite(const std::string& path, const std::string& backup) {
  flightPath = path;
  flightBackup = backup;
  inFlight = true;
}

void endRewrite() { inFlight = false; }

void restoreInterruptedRewrite() {
  if (!inFlight) return;
  // Cleared first, so a repeated call does not restore twice.
  inFlight = false;
  DirCleaner::restoreDirFile(flightBackup.c_str(), flightPath.c_str());
}
