/*
 * Formats error messages and notes, writes them to standard error, and remembers in one flag
 * whether a failure was reported. Once a break is pending, ordinary messages are dropped, yet the
 * flag is still set; only printUrgentNote() gets its text out then.
 */
#include "console/error_report.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/console_break.h"
#include "platform/platform.h"
#include "platform/std_streams.h"

namespace {

bool failed = false;

std::string formatted(const char* format, va_list args) {
  va_list again;
  // The measuring call uses up its argument list, so it works on a copy and leaves `args` for the
  // second call.
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0) return std::string();
  // The extra byte holds the terminator vsnprintf writes; the resize below cuts it off again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

void emit(const std::string& text) {
  if (breakPending()) return;
  standardError().write(text.data(), text.size());
}

}  // namespace

// errno is read here, so no call that may change it can come between the failure and this one.
void printError(const char* text) { printErrorCode(text, errno); }

void printErrorCode(const char* text, int errorCode) {
  printErrorReason(text, errorText(errorCode));
}

void printErrorReason(const char* text, const char* reason) {
  failed = true;
  emit(std::string(text) + ": " + reason + "\n");
}

void printFailure(const char* format, ...) {
  failed = true;
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  emit(text);
}

void printNote(bool failure, const char* format, ...) {
  if (failure) failed = true;
  va_list args;
  va_start(args, format);
  std::string text = "dirweed: " + formatted(format, args) + "\n";
  va_end(args);
  emit(text);
}

void printUrgentNote(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = "dirweed: " + formatted(format, args) + "\n";
  va_end(args);
  if (!breakPending()) {
    emit(text);
    return;
  }
  // Standard output is flushed first, then the note goes straight to descriptor 2, since emit()
  // would drop it.
  standardOutput().flushAfterBreak();
  host().writeStandard(2, text.data(), text.size(), true);
}

void noteFailure() { failed = true; }
bool failureReported() { return failed; }
void resetFailures() { failed = false; }
