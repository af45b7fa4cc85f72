// The colour sequences of the coloured message forms, and the console probe
// that tells whether they are shown.
#ifndef DIRWEED_REPORT_ANSI_H_
#define DIRWEED_REPORT_ANSI_H_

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

class Platform;
class Reporter;

// Probes the console through the reporter's streams, prints the result
// line on standard error (unless the run is quiet) and answers whether
// escape sequences are interpreted there. A break pending on `platform`
// ends the probe.
bool detectAnsi(Platform& platform, Reporter& reporter);

#endif  // DIRWEED_REPORT_ANSI_H_
