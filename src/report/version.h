// The program's own name for itself in the banner and --version.
#ifndef DIRWEED_REPORT_VERSION_H_
#define DIRWEED_REPORT_VERSION_H_

// The program's version, as the build gives it.
extern const char kVersion[];

#endif  // DIRWEED_REPORT_VERSION_H_
