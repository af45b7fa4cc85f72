/*
 * Turns the run's events into lines on the two standard streams and counts the failures and
 * warnings among them. Messages with a format are built whole in memory, have their control bytes
 * made visible and then go to standard error, while progress lines are printed to standard output.
 * A pending break makes the ordinary messages vanish, though their counts stand. The few that must
 * still be said first push out what standard output holds, then write through the platform
 * directly.
 */
#include "report/reporter.h"

#include <stdio.h>

#include <new>
#include <string>

#include "platform/platform.h"
#include "report/ansi.h"
#include "report/version.h"
#include "report/shown_text.h"

namespace {

// With 700 bytes waiting, 512 are written and 188 stay until more output or a flush.
const size_t kStdoutBlock = 512;

// Measures first, then prints into a string of that size. The measuring pass uses a copy because
// vsnprintf uses up the va_list it is given. The extra byte holds the terminating NUL, which the
// resize takes off again; a format error or an empty result gives an empty string.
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

// A note as it is written: the text, whose paths and list lines may hold
// any byte, with its control bytes shown as \xNN (the formats themselves
// hold none), then the newline that ends it.
std::string noteText(const std::string& text) { return "dirweed: " + shownText(text) + "\n"; }

}  // namespace

Reporter::Reporter(Platform& platform)
    : platform_(platform), out_(platform, kStandardOutput), err_(platform, kStandardError) {
  out_.setBlockSize(standardStreamIsTerminal(kStandardOutput) ? 0 : kStdoutBlock);
  err_.setBlockSize(0);
  // err_ keeps a pointer to out_, a member of the same object, which holds because a Reporter
  // cannot be copied.
  err_.flushFirst(&out_);
}

void Reporter::emit(const std::string& text) {
  // Without this check err_.write would keep the text in its buffer during a break instead of
  // dropping it.
  if (platform_.breakPending()) return;
  err_.write(text.data(), text.size());
}

// Makes no check for a break: out_ then keeps the line in its buffer, up to a limit, and
// breakReport writes it out. storage has to live as long as shown is in use, since shown may point
// into it.
void Reporter::progress(Progress kind, const char* text) {
  using namespace ansi;
  std::string storage;
  const char* shown = shownText(text, &storage);
  const bool colour = ansi();
  switch (kind) {
    case Progress::kProcessing:
      if (colour)
        out_.print("%s%sProcessing %s%s\n", kBold, kGreen, shown, kReset);
      else
        out_.print("Processing %s\n", shown);
      return;
    case Progress::kRemoving:
      if (colour)
        out_.print("%s%sRemoving %s%s\n", kBold, kCyan, shown, kReset);
      else
        out_.print("Removing %s\n", shown);
      return;
    case Progress::kRestoring:
      if (colour)
        out_.print("%s%sRestoring %s%s\n", kBold, kCyan, shown, kReset);
      else
        out_.print("Restoring %s\n", shown);
      return;
    // This kind and the two after it have a single form, whatever the style.
    case Progress::kNotFound:
      out_.print("Not found %s\n", shown);
      return;
    case Progress::kMissing:
      out_.print("Missing %s\n", shown);
      return;
    case Progress::kOrphan:
      out_.print("Orphan %s\n", shown);
      return;
  }
}

// Shared by note, warning and failure, which do their own counting. Catching bad_alloc here lets
// control return to the caller, whose va_end must still run.
void Reporter::noteLine(const char* format, va_list args) {
  try {
    emit(noteText(formatted(format, args)));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

void Reporter::note(const char* format, ...) {
  if (quiet_) return;
  va_list args;
  va_start(args, format);
  noteLine(format, args);
  va_end(args);
}

void Reporter::warning(const char* format, ...) {
  // Counted before the text is built, so a warning dropped by a break still shows in the total.
  ++warnings_;
  va_list args;
  va_start(args, format);
  noteLine(format, args);
  va_end(args);
}

void Reporter::failure(const char* format, ...) {
  ++failures_;
  va_list args;
  va_start(args, format);
  noteLine(format, args);
  va_end(args);
}

void Reporter::failureText(const char* format, ...) {
  ++failures_;
  va_list args;
  va_start(args, format);
  try {
    std::string text = formatted(format, args);
    // The format's own newline at the end stays one.
    const bool newline = !text.empty() && text.back() == '\n';
    // Taken off before shownText, which would otherwise show it as a code like any other control
    // byte, and put back afterwards.
    if (newline) text.pop_back();
    emit(shownText(text) + (newline ? "\n" : ""));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  va_end(args);
}

void Reporter::systemError(const char* text, int errorCode) {
  // failureReason does the counting; another increment here would count the failure twice.
  failureReason(text, errorText(errorCode));
}

void Reporter::failureReason(const char* text, const char* reason) {
  ++failures_;
  try {
    emit(shownText(std::string(text) + ": " + reason) + "\n");
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

// Ignores quiet and changes no count, unless memory runs out and outOfMemory adds its failure. The
// string is declared outside the try block because it is written after it.
void Reporter::urgentNote(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  try {
    text = noteText(formatted(format, args));
  } catch (const std::bad_alloc&) {
    va_end(args);
    outOfMemory();
    return;
  }
  va_end(args);
  if (!platform_.breakPending()) {
    emit(text);
    return;
  }
  out_.flushAfterBreak();
  // err_.write would only store the text while a break is pending, so the platform is called with
  // the flag that writes regardless.
  platform_.writeStandard(kStandardError, text.data(), text.size(), true);
}

void Reporter::outOfMemory() {
  // Built from no allocation of its own: there may be no memory for one.
  static const char kLine[] = "dirweed: out of memory\n";
  ++failures_;
  if (!platform_.breakPending()) {
    // Goes around emit, whose std::string parameter could need an allocation. err_ has block size
    // 0, so the bytes pass straight through without being added to its buffer.
    err_.write(kLine, sizeof kLine - 1);
    return;
  }
  // Said even after a break: the run ends without the break's report.
  out_.flushAfterBreak();
  platform_.writeStandard(kStandardError, kLine, sizeof kLine - 1, true);
}

void Reporter::banner() {
  using namespace ansi;
  if (quiet_) return;
  // Each line fits an 80-column screen, and none holds a TAB: a console
  // would wrap the line or stretch it at its own tab stops.
  if (ansi()) {
    // Each coloured line ends with kReset before its newline, so that no colour runs on into what
    // follows.
    err_.print("%s%sDIRWEED%s%s for PCBoard, Version %s%s\n", kBold, kRed, kBold, kGreen, kVersion,
               kReset);
    err_.print("%s%sThe Quiet Harbor BBS %s%s(410) 555-0147 %s%sV.32bis 14400 / HST%s\n", kBold,
               kGreen, kBold, kWhite, kBold, kMagenta, kReset);
    err_.print("%s%sFile areas kept tidy since 1991, one DIR file at a time.%s\n\n", kBold, kWhite,
               kReset);
    return;
  }
  err_.print("DIRWEED for PCBoard, Version %s\n", kVersion);
  err_.print("The Quiet Harbor BBS (410) 555-0147\n");
  err_.print("Tidy file areas since 1991.\n\n");
}

// ansi() is the member function, while ansi:: still finds the namespace, because a lookup before
// :: ignores functions.
void Reporter::overwritten(const char* backup) {
  if (quiet_) return;
  std::string storage;
  const char* shown = shownText(backup, &storage);
  if (ansi())
    err_.print("%s%s was overwritten.%s\n", ansi::kRed, shown, ansi::kReset);
  else
    err_.print("%s was overwritten.\n", shown);
}

void Reporter::breakReport() {
  out_.flushAfterBreak();
  // The reset comes first because the break may have come while a colour was still on.
  const std::string text = std::string(ansi() ? ansi::kReset : "") +
                           "Ctrl Break Caught, Cleaning up. \n";
  platform_.writeStandard(kStandardError, text.data(), text.size(), true);
}
