// The error printer, and the run's memory of whether anything failed (the
// exit status reports it). Every failure the system reports goes through
// here. While a break is pending nothing is printed: the break message is
// the report, and the failures it causes are only its echo. Control bytes
// in what is printed (a path or a list line may hold any) are shown as
// \xNN, see console/shown_text.h.
#ifndef DIRWEED_REPORT_REPORTER_H_
#define DIRWEED_REPORT_REPORTER_H_

#include "report/output_stream.h"  // DIRWEED_PRINTF

// "text: <system message for errno>\n" on standard error.
void printError(const char* text);
// The same with an error number of the caller's.
void printErrorCode(const char* text, int errorCode);
// "text: reason\n" on standard error, for failures with no system error.
void printErrorReason(const char* text, const char* reason);
// A failure message of the system's own, printf style, on standard error.
void printFailure(const char* format, ...) DIRWEED_PRINTF(1, 2);
// What a note is to the sysop. A kInfo note tells of something the run
// did or found that needs nothing done (reading a file again, a leftover
// cleared, a wait, what a dry run would do); --quiet leaves it out. A
// kWarning note needs a look even though the run went on; a kFailure note
// also counts as a failure. Every kind but kInfo is always printed.
enum class NoteKind { kInfo, kWarning, kFailure };

// A line "dirweed: ...\n" on standard error that tells of something the run
// did or found.
void printNote(NoteKind kind, const char* format, ...) DIRWEED_PRINTF(2, 3);
// The same with `failure` for kFailure, and kWarning otherwise.
void printNote(bool failure, const char* format, ...) DIRWEED_PRINTF(2, 3);

// With `quiet`, kInfo notes, the banner and the other lines that need no
// action are not printed; set once by main.
void setQuiet(bool quiet);
bool quiet();

// The same, never held back by a pending break: for what the sysop must be
// told however the run ends (where a DIR file's contents are).
void printUrgentNote(const char* format, ...) DIRWEED_PRINTF(1, 2);

// "dirweed: out of memory", as a failure, never held back by a pending
// break; it needs no memory to be said. The printers above say it in place
// of a message they find no memory for.
void printOutOfMemory();

// Counts a failure that was reported some other way (the usage text).
void noteFailure();
bool failureReported();
// Forgets earlier failures (tests run several jobs in one process).
void resetFailures();

#endif  // DIRWEED_REPORT_REPORTER_H_
