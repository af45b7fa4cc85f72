// The console window on Windows. Its output must interpret the terminal's
// escape sequences (virtual-terminal processing, Windows 10 on), and its
// input then sends the answers to queries as typed characters.
#include <windows.h>

#include <cstdlib>

#include "platform/console_break.h"
#include "platform/terminal.h"

namespace {

HANDLE openConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The console output's mode before the run turned escape sequences on: the
// colours need them for the whole run, so the mode goes back at exit.
HANDLE outputToRestore = INVALID_HANDLE_VALUE;
DWORD outputModeBefore = 0;

void restoreOutputMode() {
  if (outputToRestore == INVALID_HANDLE_VALUE) return;
  SetConsoleMode(outputToRestore, outputModeBefore);
  CloseHandle(outputToRestore);
  outputToRestore = INVALID_HANDLE_VALUE;
}

}  // namespace

struct TerminalSession::State {
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE in = INVALID_HANDLE_VALUE;
  DWORD inMode = 0;
  bool inSaved = false;
};

TerminalSession::TerminalSession(bool readReplies) : state_(new State) {
  if (breakPending()) return;
  state_->out = openConsole(L"CONOUT$");
  if (state_->out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (!GetConsoleMode(state_->out, &mode)) return;
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    // A console without escape sequences (before Windows 10) is no
    // terminal to talk to.
    if (!SetConsoleMode(state_->out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
    if (outputToRestore == INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), state_->out, GetCurrentProcess(), &outputToRestore, 0,
                        FALSE, DUPLICATE_SAME_ACCESS)) {
      outputModeBefore = mode;
      std::atexit(restoreOutputMode);
    }
  }
  if (readReplies) {
    state_->in = openConsole(L"CONIN$");
    if (state_->in == INVALID_HANDLE_VALUE || !GetConsoleMode(state_->in, &state_->inMode)) return;
    // Characters one by one, not echoed; Ctrl-C stays a break.
    DWORD raw = (state_->inMode | ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_PROCESSED_INPUT) &
                ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (!SetConsoleMode(state_->in, raw)) return;
    state_->inSaved = true;
  }
  ready_ = true;
}

TerminalSession::~TerminalSession() {
  if (state_->inSaved) SetConsoleMode(state_->in, state_->inMode);
  if (state_->in != INVALID_HANDLE_VALUE) CloseHandle(state_->in);
  if (state_->out != INVALID_HANDLE_VALUE) CloseHandle(state_->out);
}

bool TerminalSession::write(const char* bytes, size_t count) {
  if (!ready_) return false;
  while (count > 0) {
    DWORD done = 0;
    if (!WriteFile(state_->out, bytes, static_cast<DWORD>(count), &done, nullptr) || done == 0)
      return false;
    bytes += done;
    count -= done;
  }
  return true;
}

int TerminalSession::readByte(int milliseconds) {
  if (!ready_ || !state_->inSaved || breakPending() || milliseconds <= 0) return -1;
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline || breakPending()) return -1;
    if (WaitForSingleObject(state_->in, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0)
      return -1;
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(state_->in, &record, 1, &got) || got == 0) return -1;
    // Focus, mouse and key-up events say nothing.
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c != 0 && c < 0x80) return static_cast<int>(c);
  }
}

bool standardOutputIsControllingTerminal() {
  // The probe writes to and reads from the process's console, so standard
  // output must be that console, not a file or a pipe.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

long long monotonicMs() { return static_cast<long long>(GetTickCount64()); }
