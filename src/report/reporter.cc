#include "report/reporter.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "report/shown_text.h"
#include "platform/console_break.h"
#include "platform/platform.h"
#include "report/output_stream.h"

namespace {

bool failed = false;
bool quietRun = false;

std::string formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

void emit(const std::string& text) {
  if (breakPending()) return;
  standardError().write(text.data(), text.size());
}

// A note as it is written: the text, whose paths and list lines may hold
// any byte, with its control bytes shown as \xNN (the formats themselves
// hold none), then the newline that ends it.
std::string noteLine(const std::string& text) { return "dirweed: " + shownText(text) + "\n"; }

}  // namespace

void printError(const char* text) { printErrorCode(text, errno); }

void printErrorCode(const char* text, int errorCode) {
  printErrorReason(text, errorText(errorCode));
}

// A message that finds no memory to be built in is replaced by the one
// that says so: no report throws, so none can cut short the recovery that
// follows a failure (putting a DIR file's old contents back).
void printErrorReason(const char* text, const char* reason) {
  failed = true;
  try {
    emit(shownText(std::string(text) + ": " + reason) + "\n");
  } catch (const std::bad_alloc&) {
    printOutOfMemory();
  }
}

void printFailure(const char* format, ...) {
  failed = true;
  va_list args;
  va_start(args, format);
  try {
    std::string text = formatted(format, args);
    // The format's own newline at the end stays one.
    const bool newline = !text.empty() && text.back() == '\n';
    if (newline) text.pop_back();
    emit(shownText(text) + (newline ? "\n" : ""));
  } catch (const std::bad_alloc&) {
    printOutOfMemory();
  }
  va_end(args);
}

namespace {

void printNoteList(NoteKind kind, const char* format, va_list args) {
  if (kind == NoteKind::kFailure) failed = true;
  if (kind == NoteKind::kInfo && quietRun) return;
  try {
    emit(noteLine(formatted(format, args)));
  } catch (const std::bad_alloc&) {
    printOutOfMemory();
  }
}

}  // namespace

void printNote(NoteKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printNoteList(kind, format, args);
  va_end(args);
}

void printNote(bool failure, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printNoteList(failure ? NoteKind::kFailure : NoteKind::kWarning, format, args);
  va_end(args);
}

void setQuiet(bool quiet) { quietRun = quiet; }
bool quiet() { return quietRun; }

void printUrgentNote(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  try {
    text = noteLine(formatted(format, args));
  } catch (const std::bad_alloc&) {
    va_end(args);
    printOutOfMemory();
    return;
  }
  va_end(args);
  if (!breakPending()) {
    emit(text);
    return;
  }
  standardOutput().flushAfterBreak();
  host().writeStandard(2, text.data(), text.size(), true);
}

void printOutOfMemory() {
  // Built from no allocation of its own: there may be no memory for one.
  static const char kLine[] = "dirweed: out of memory\n";
  failed = true;
  if (!breakPending()) {
    standardError().write(kLine, sizeof kLine - 1);
    return;
  }
  // Said even after a break: the run ends without the break's report.
  standardOutput().flushAfterBreak();
  host().writeStandard(2, kLine, sizeof kLine - 1, true);
}

void noteFailure() { failed = true; }
bool failureReported() { return failed; }
void resetFailures() { failed = false; }
