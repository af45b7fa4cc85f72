// The standard streams' host side on Windows: the process's standard
// handles.
#include <windows.h>

#include "platform/standard_streams.h"

void coverClosedStandardStreams() {
  // A parent may leave a number behind that is no handle of this process;
  // the next file the run opens could take that number, and messages would
  // go into it. Such a stream is dropped: its writes go nowhere.
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    HANDLE h = GetStdHandle(stream);
    DWORD flags;
    if (h && h != INVALID_HANDLE_VALUE && !GetHandleInformation(h, &flags))
      SetStdHandle(stream, nullptr);
  }
}

bool standardStreamIsTerminal(int stream) {
  HANDLE h = GetStdHandle(stream == kStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode);
}
