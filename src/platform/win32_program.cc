#include "platform/host_program.h"

// Whatever follows the last separator or colon: unlike a file's base name
// (hostBaseNameOf), a share's own name ("\\server\share") and the part
// after a colon past the drive count as the name too, as they always did
// in the usage line.
std::string hostProgramName(const char* invoked) {
  std::string name = invoked ? invoked : "";
  const size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  return name.empty() ? "dirweed" : name;
}

const char* hostManualName() { return "dirweed.txt beside dirweed.exe"; }
