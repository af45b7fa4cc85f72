// Buffering of the standard streams, set once before anything is printed:
// standard output unbuffered on a terminal (the console probe and progress
// lines must show at once) and in 512-byte blocks when redirected; standard
// error never buffered.
#ifndef DIRWEED_PLATFORM_STD_STREAMS_H_
#define DIRWEED_PLATFORM_STD_STREAMS_H_

void setupStdStreams();

#endif  // DIRWEED_PLATFORM_STD_STREAMS_H_
