// How the program names itself on this host: in its usage line, as it was
// invoked without the folders it lies in, and in its help, the manual it
// points to.
#ifndef DIRWEED_PLATFORM_HOST_PROGRAM_H_
#define DIRWEED_PLATFORM_HOST_PROGRAM_H_

#include <string>

// `invoked` (the program's first argument, which may be null) without its
// folders, and on Windows without its drive; "dirweed" when that leaves
// nothing.
std::string hostProgramName(const char* invoked);

// Where the help sends the reader for the file formats and the backups:
// the manual page, or the text beside the program where there are none.
const char* hostManualName();

#endif  // DIRWEED_PLATFORM_HOST_PROGRAM_H_
