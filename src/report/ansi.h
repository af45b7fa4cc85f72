// The colour sequences of the coloured message forms, and the flag that
// chooses between the coloured and the plain form of every message.
#ifndef DIRWEED_REPORT_ANSI_H_
#define DIRWEED_REPORT_ANSI_H_

// True when the console interprets ANSI escape sequences; set once by main.
extern unsigned char gAnsi;

namespace ansi {
extern const char kBold[];
extern const char kRed[];
extern const char kGreen[];
extern const char kMagenta[];
extern const char kCyan[];
extern const char kWhite[];
extern const char kBlue[];
extern const char kReset[];
// Cursor to the top-left corner; only the console probe writes it.
extern const char kHome[];
}  // namespace ansi

// Probes the console, prints the result line on standard error and answers
// whether escape sequences are interpreted there.
bool detectAnsi();

#endif  // DIRWEED_REPORT_ANSI_H_
