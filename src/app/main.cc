#include <string>
#include <vector>

#include "app/dirweed_main.h"
#include "platform/host_args.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = hostArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return dirweedMain(static_cast<int>(args.size()), pointers.data());
}
