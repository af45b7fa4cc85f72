/*
 * Takes the program's name from the invoked path; null or "/usr/bin/" gives "dirweed".
 */
#include "platform/host_program.h"

#include "platform/host_path.h"

std::string hostProgramName(const char* invoked) {
  const std::string name = hostBaseNameOf(invoked ? invoked : "");
  return name.empty() ? "dirweed" : name;
}

const char* hostManualName() { return "dirweed(1)"; }
