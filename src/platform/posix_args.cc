/*
 * Copies the argc arguments into owned strings, leaving out argv's closing null.
 */
#include "platform/host_args.h"

std::vector<std::string> hostArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
