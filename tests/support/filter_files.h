// Runs the entry filter from one file into a new one, as a rewrite does
// between the locked DIR file and its working name, for the filter's tests.
#ifndef DIRWEED_SUPPORT_FILTER_FILES_H_
#define DIRWEED_SUPPORT_FILTER_FILES_H_

#include <string>

class DirCleaner;

// Filters `source` into `target`, which must not exist yet; both are opened
// and closed through the platform in use. The cleaner's result.
bool filterFiles(DirCleaner& cleaner, const std::string& source, const std::string& target);

#endif  // DIRWEED_SUPPORT_FILTER_FILES_H_
