// Walks a file line by line through one fixed 16 KB buffer while copying the
// kept lines to the output as whole stretches of the buffer: bytes from the
// write mark up to the current line are pending output, and a stretch that
// is dropped is simply never written. Input and output are raw binary
// handles, so every kept byte (CR LF, a final Ctrl-Z, anything) passes
// unchanged. The buffer neither opens nor closes the handles.
#ifndef DIRWEED_DIRFILE_LINE_BUFFER_H_
#define DIRWEED_DIRFILE_LINE_BUFFER_H_

#include <cstddef>

class LineBuffer {
 public:
  static const int kSize = 16384;
  // The greatest value `end` may take, so the NUL after the input still fits.
  static const int kLimit = kSize - 1;
  // Reads are whole multiples of 128 bytes, the first 127 x 128: the largest
  // such block that leaves room for the NUL.
  static const int kBlock = 128;

  // An output handle that takes every byte and keeps none.
  static const int kNoOutput = -1;

  // Reads the first block and finds the end of the first line.
  LineBuffer(int inFile, int outFile);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  char firstChar() const { return data_[line_]; }
  // The current line; it runs on to its newline, and a NUL follows the input.
  const char* lineText() const { return data_ + line_; }
  // The bytes of the current line, its newline included.
  int lineSize() const { return lineEnd_ - line_ + 1; }

  // Moves to the next line, writing the pending output first if the buffer
  // must be refilled. False at the end of the input and after a failure.
  bool advanceKeep();
  // Moves to the next line; at a refill the pending bytes are dropped.
  bool advanceDrop();
  // Writes the pending bytes; the mark moves on whatever the write did.
  bool flushPending();
  // Drops the pending bytes: output resumes at the current line.
  void markLine() { mark_ = line_; }
  // Writes everything from the mark to the end of the input held.
  bool finish();
  bool atEof() const { return eofSeen_; }

  // True once a line did not fit or the input could not be read while it
  // went on ("Unexpected condition" was printed). The constructor's refill
  // may set it; the walk must then not start.
  bool unexpected() const { return unexpected_; }
  // True once a write came up short.
  bool writeFailed() const { return writeFailed_; }
  // The system error of the first failed read or write, 0 when none had one.
  int ioError() const { return ioError_; }

 private:
  bool fill();
  bool findLineEnd();
  bool findNewline();

  int end_ = 0;
  int line_ = 0;
  int mark_ = 0;
  int lineEnd_ = -1;
  char data_[kSize];
  int inFile_;
  int outFile_;
  bool eofSeen_ = false;
  bool unexpected_ = false;
  bool writeFailed_ = false;
  int ioError_ = 0;
};

#endif  // DIRWEED_DIRFILE_LINE_BUFFER_H_
