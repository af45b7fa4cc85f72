// Writes to standard output and error on Windows. A write to a pipe blocks
// while nobody reads it, and Windows has no poll() for room in a pipe: a
// watcher thread cancels such a write once a break is pending (or, after
// a break, once it has waited long enough), and only while the main thread
// is in that write, so that no other call is ever cancelled.
#include <errno.h>

#include <atomic>
#include <string>

#include "platform/console_break.h"
#include "platform/win32_host.h"

namespace {

const DWORD kWatchSliceMs = 50;
const ULONGLONG kAfterBreakWaitMs = 500;
const DWORD kChunk = 4096;

// Set by the main thread around a write to a pipe.
std::atomic<bool> writing(false);
std::atomic<bool> writingAfterBreak(false);
std::atomic<ULONGLONG> writeStarted(0);

DWORD WINAPI watch(void*) {
  for (;;) {
    Sleep(kWatchSliceMs);
    if (!writing.load()) continue;
    bool late = writingAfterBreak.load()
                    ? GetTickCount64() - writeStarted.load() >= kAfterBreakWaitMs
                    : breakPending();
    // Repeated every slice: a cancel that comes between two chunks finds
    // nothing to cancel, and the next chunk must not block.
    if (late) cancelMainThreadCall();
  }
}

void startWatcher() {
  static std::atomic<bool> started(false);
  if (started.exchange(true)) return;
  rememberMainThread();
  HANDLE thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
}

// Text mode, as Windows programs write their output: LF becomes CR LF.
std::string inTextMode(const char* bytes, size_t n) {
  std::string text;
  text.reserve(n + n / 16);
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n') text += '\r';
    text += bytes[i];
  }
  return text;
}

}  // namespace

long writeStandardStream(int stream, const void* buf, size_t n, bool evenAfterBreak) {
  HANDLE h = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  // No stream at all (a program started without one): the text goes
  // nowhere, as it would to NUL.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return static_cast<long>(n);
  if (!evenAfterBreak && breakPending()) {
    errno = EINTR;
    return -1;
  }
  const std::string text = inTextMode(static_cast<const char*>(buf), n);
  const bool pipe = GetFileType(h) == FILE_TYPE_PIPE;
  if (pipe) {
    startWatcher();
    writingAfterBreak.store(evenAfterBreak);
    writeStarted.store(GetTickCount64());
    writing.store(true);
  }
  size_t done = 0;
  DWORD error = 0;
  while (done < text.size()) {
    // A break that came just before the write began is caught here; one
    // that comes during it, by the watcher.
    if (!evenAfterBreak && breakPending()) {
      error = ERROR_OPERATION_ABORTED;
      break;
    }
    DWORD chunk = static_cast<DWORD>(text.size() - done > kChunk ? kChunk : text.size() - done);
    DWORD put = 0;
    if (!WriteFile(h, text.data() + done, chunk, &put, nullptr)) {
      error = GetLastError();
      break;
    }
    done += put;
  }
  if (pipe) writing.store(false);
  if (error) {
    errno = errnoFor(error);
    if (error == ERROR_OPERATION_ABORTED && evenAfterBreak) errno = EAGAIN;
    return -1;
  }
  return static_cast<long>(n);
}
