/*
 * Sets the C library's buffering of stdout and stderr, and must run before either is used.
 */
#include "platform/std_streams.h"

#include <stdio.h>
#include <unistd.h>

namespace {
const size_t kStdoutBlock = 512;
// Static because stdout keeps using it after setup returns.
char stdoutBuffer[kStdoutBlock];
}  // namespace

void setupStdStreams() {
  if (isatty(STDOUT_FILENO))
    setvbuf(stdout, nullptr, _IONBF, 0);
  else
    setvbuf(stdout, stdoutBuffer, _IOFBF, kStdoutBlock);
  setvbuf(stderr, nullptr, _IONBF, 0);
}
