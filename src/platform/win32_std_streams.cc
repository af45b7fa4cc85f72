// The standard streams' host side on Windows: the process's standard
// handles. A missing one needs no stand-in, since no file the run opens
// can take its place; its writes go nowhere.
#include <windows.h>

#include "platform/std_streams.h"

void coverClosedStandardStreams() {}

bool standardStreamIsTerminal(int stream) {
  HANDLE h = GetStdHandle(stream == kStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode);
}
