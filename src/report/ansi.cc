/*
 * Holds the one definition of each sequence the header declares, as zero-terminated text that
 * starts with ESC.
 */
#include "report/ansi.h"

namespace ansi {
const char kBold[] = "\x1b[1m";
const char kRed[] = "\x1b[31m";
const char kGreen[] = "\x1b[32m";
const char kMagenta[] = "\x1b[35m";
const char kCyan[] = "\x1b[36m";
const char kWhite[] = "\x1b[37m";
const char kBlue[] = "\x1b[34m";
const char kReset[] = "\x1b[0m";
const char kHome[] = "\x1b[0;0H";
}  // namespace ansi
