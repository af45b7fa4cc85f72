#include <windows.h>
#include <shellapi.h>

#include "platform/host_args.h"
#include "platform/win32_host.h"

std::vector<std::string> hostArguments(int argc, char** argv) {
  // The C runtime's argv is in the ANSI code page; the paths in the lists
  // are OEM bytes, and names given on the command line must match them.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(oemFromWide(wide[i]));
  LocalFree(wide);
  return args;
}
