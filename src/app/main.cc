#include <new>
#include <string>
#include <vector>

#include "app/dirweed_main.h"
#include "platform/host_args.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<char*> pointers;
  std::vector<std::string> args;
  // dirweedMain() deals with a failed allocation of the run; this is for
  // one before it, while the command line is copied.
  try {
    args = hostArguments(argc, argv);
    for (std::string& arg : args) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    static const char kLine[] = "dirweed: out of memory\n";
    realHost().writeStandard(2, kLine, sizeof kLine - 1, true);
    return kExitFailure;
  }
  return dirweedMain(realHost(), static_cast<int>(args.size()), pointers.data());
}
