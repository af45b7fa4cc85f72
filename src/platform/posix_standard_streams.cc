// The standard streams' host side on POSIX: file descriptors 0 to 2.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

void coverClosedStandardStreams() {
  // A closed descriptor would be taken by the next file the run opens (the
  // temporary name file, say): /dev/null stands in for it instead.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
}

bool standardStreamIsTerminal(int stream) { return isatty(stream) == 1; }
