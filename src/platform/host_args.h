// The command line as the rest of the system reads it: bytes, in the
// encoding the lists' paths use. On Linux that is argv itself; on Windows
// the wide command line, converted to the console's OEM code page, the one
// DOS programs wrote their lists in.
#ifndef DIRWEED_PLATFORM_HOST_ARGS_H_
#define DIRWEED_PLATFORM_HOST_ARGS_H_

#include <string>
#include <vector>

std::vector<std::string> hostArguments(int argc, char** argv);

#endif  // DIRWEED_PLATFORM_HOST_ARGS_H_
