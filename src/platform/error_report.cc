/*
 * Prints failure messages to standard error and raises one process-wide flag, which stays up until
 * resetFailures() lowers it.
 */
#include "platform/error_report.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {
bool failed = false;
}  // namespace

void printError(const char* text) { printErrorCode(text, errno); }

void printErrorCode(const char* text, int errorCode) {
  printErrorReason(text, strerror(errorCode));
}

void printErrorReason(const char* text, const char* reason) {
  failed = true;
  fprintf(stderr, "%s: %s\n", text, reason);
}

// Prints the text as formatted: unlike printErrorReason(), it adds no reason and no newline.
void printFailure(const char* format, ...) {
  failed = true;
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

void noteFailure() { failed = true; }
bool failureReported() { return failed; }
void resetFailures() { failed = false; }
