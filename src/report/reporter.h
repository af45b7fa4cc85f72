// The run's reporter: it owns standard output and standard error, knows
// the style of the console (ANSI colour or plain text) and whether the run
// is quiet, and counts the failures and warnings it was asked to say.
// Only the code that orchestrates the run reports; the layers below return
// what went wrong and leave the saying to it.
//
// While a break is pending nothing is printed: the break message is the
// report, and the failures it causes are only its echo. Control bytes in
// what is printed (a path or a list line may hold any) are shown as \xNN,
// see report/shown_text.h. No report throws: a message that finds no memory
// to be built in is replaced by "dirweed: out of memory", so that no report
// can cut short the recovery that follows a failure.
#ifndef DIRWEED_REPORT_REPORTER_H_
#define DIRWEED_REPORT_REPORTER_H_

#include <cstdarg>
#include <cstdint>
#include <string>

#include "report/output_stream.h"

class Platform;

// Whether the console shows ANSI colour sequences.
enum class Style { kPlain, kAnsi };

// The lines of progress, on standard output, each about one path or name
// as the lists gave it.
enum class Progress {
  kProcessing,  // "Processing PATH": a DIR file is taken in hand
  kRemoving,    // "Removing NAME": an entry goes
  kRestoring,   // "Restoring NAME": an undo puts an entry back
  kNotFound,    // "Not found NAME": a listed name no DIR file held
  kMissing,     // "Missing NAME": an entry whose file is in no download folder
  kOrphan,      // "Orphan PATH": a downloadable file no DIR file lists
};

class Reporter {
 public:
  // Writes through `platform`. Standard output is unbuffered on a terminal
  // (the console probe and progress lines must show at once) and kept in
  // 512-byte blocks otherwise; standard error is never buffered, and
  // standard output is flushed before it is written, so that a log of both
  // keeps the order of events.
  explicit Reporter(Platform& platform);
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void setStyle(Style style) { style_ = style; }
  Style style() const { return style_; }
  bool ansi() const { return style_ == Style::kAnsi; }
  // A quiet run leaves out the notes, the banner and the other lines that
  // need no action.
  void setQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

  // A line of progress about `text`.
  void progress(Progress kind, const char* text);

  // Lines "dirweed: ...\n" on standard error of the program's own. A note
  // tells of something the run did or found that needs nothing done
  // (reading a file again, a leftover cleared, a wait, what a dry run
  // would do); a quiet run leaves it out. A warning needs a look even
  // though the run went on. A failure is one of the run's failures.
  void note(const char* format, ...) DIRWEED_PRINTF(2, 3);
  void warning(const char* format, ...) DIRWEED_PRINTF(2, 3);
  void failure(const char* format, ...) DIRWEED_PRINTF(2, 3);
  // A failure in the program's traditional words, printf style, with no
  // "dirweed: " in front: the format gives its own newline.
  void failureText(const char* format, ...) DIRWEED_PRINTF(2, 3);
  // "text: <the host's text for errorCode>\n", a failure.
  void systemError(const char* text, int errorCode);
  // "text: reason\n", a failure with no system error.
  void failureReason(const char* text, const char* reason);
  // A note line never held back by a pending break: for what the sysop
  // must be told however the run ends (where a DIR file's contents are).
  void urgentNote(const char* format, ...) DIRWEED_PRINTF(2, 3);
  // "dirweed: out of memory", a failure, never held back by a pending
  // break; it needs no memory to be said.
  void outOfMemory();

  // The banner, unless the run is quiet.
  void banner();
  // An older backup was replaced (not said in a quiet run).
  void overwritten(const char* backup);
  // The line that ends a run stopped by a console break, after what
  // standard output still holds, as far as the streams take it without a
  // long wait.
  void breakReport();

  // Counts a failure that was said some other way (the usage text).
  void countFailure() { ++failures_; }
  uint64_t failures() const { return failures_; }
  uint64_t warnings() const { return warnings_; }

  OutputStream& out() { return out_; }
  OutputStream& err() { return err_; }

 private:
  void noteLine(const char* format, va_list args);
  void emit(const std::string& text);

  Platform& platform_;
  OutputStream out_;
  OutputStream err_;
  Style style_ = Style::kPlain;
  bool quiet_ = false;
  uint64_t failures_ = 0;
  uint64_t warnings_ = 0;
};

#endif  // DIRWEED_REPORT_REPORTER_H_
