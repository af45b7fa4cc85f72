// The host's side of the standard streams: what they are connected to, and
// a stand-in for one that is closed. Writing to them is
// Platform::writeStandard.
#ifndef DIRWEED_PLATFORM_STANDARD_STREAMS_H_
#define DIRWEED_PLATFORM_STANDARD_STREAMS_H_

// The streams as `Platform::writeStandard` numbers them.
const int kStandardOutput = 1;
const int kStandardError = 2;

// Puts a stand-in under every standard stream that is closed, so that
// nothing the run opens later takes its place and receives its messages.
void coverClosedStandardStreams();
// True when `stream` (1 or 2) is a terminal or a console window.
bool standardStreamIsTerminal(int stream);

#endif  // DIRWEED_PLATFORM_STANDARD_STREAMS_H_
