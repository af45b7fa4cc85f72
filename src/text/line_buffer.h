// Walks a file line by line through one buffer while copying the kept lines
// to the output as whole stretches of the buffer: bytes from the write mark
// up to the current line are pending output, and a stretch that is dropped
// is simply never written. Input is read in large blocks, so a file passes
// in few calls. Input and output are raw binary handles, so every kept byte
// (CR LF, a final Ctrl-Z, anything) passes unchanged. The buffer neither
// opens nor closes the handles.
#ifndef DIRWEED_TEXT_LINE_BUFFER_H_
#define DIRWEED_TEXT_LINE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

class Checksum;

class LineBuffer {
 public:
  // The longest line, its newline included, wherever it lies in the file.
  // A longer one fails the file: it is surely no DIR-file line, and the
  // walk never holds more than one line back.
  static const int kMaxLine = 16383;
  // What one read asks for, at least.
  static const int kReadBlock = 256 * 1024;
  // The carried-over line, a block, and the NUL after the input.
  static const int kSize = kMaxLine + kReadBlock + 1;
  // The greatest value `end` may take, so the NUL after the input still fits.
  static const int kLimit = kSize - 1;

  // An output handle that takes every byte and keeps none.
  static const int kNoOutput = -1;

  // Reads the first block and finds the end of the first line.
  LineBuffer(int inFile, int outFile);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  char firstChar() const { return data_[line_]; }
  // The current line; it runs on to its newline, and a NUL follows the input.
  const char* lineText() const { return data_.get() + line_; }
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
  // The number of the current line, 1 for the first, counted from where the
  // input stood at construction. After a line did not fit it is that line.
  int64_t lineNumber() const { return lineNumber_; }
  // True when the line that did not fit is the last one and has no line
  // end: the input ended inside it.
  bool tooLongAtEnd() const { return tooLongAtEnd_; }

  // Where the current line starts in the input, and how much of the input
  // has been read, counted from where the input stood at construction.
  int64_t lineOffset() const { return readTotal_ - (end_ - line_); }
  int64_t readOffset() const { return readTotal_; }
  // Every byte of the input from the current line on goes into `input`,
  // as the walk leaves it behind.
  void hashInput(Checksum* input);
  // The input before the current line is in its checksum now.
  void settleInputChecksum() { hashInputUpTo(line_); }
  // From here on, bytes kept go to `outFile` (so far they went nowhere),
  // starting with the current line; `written` bytes are already there.
  // With a checksum given, every byte written goes into `output`.
  void startOutput(int outFile, int64_t written, Checksum* output = nullptr);

  // True once a line did not fit or the input could not be read while it
  // went on ("Unexpected condition" was printed). The constructor's refill
  // may set it; the walk must then not start.
  bool unexpected() const { return unexpected_; }
  // True once a write came up short.
  bool writeFailed() const { return writeFailed_; }
  // The system error of the first failed read or write, 0 when none had one.
  int ioError() const { return ioError_; }

 private:
  enum class Search { kFound, kMissing, kTooLong };
  bool advance(bool keep);
  bool fill();
  bool findLineEnd();
  Search findNewline();
  bool tooLong();
  void startWriteback();

  int end_ = 0;
  int line_ = 0;
  int mark_ = 0;
  int lineEnd_ = -1;
  std::unique_ptr<char[]> data_;
  int inFile_;
  int outFile_;
  bool eofSeen_ = false;
  bool unexpected_ = false;
  bool writeFailed_ = false;
  int ioError_ = 0;
  // How much of the output was written, and how much of it the system was
  // told to start writing back to disk.
  int64_t written_ = 0;
  int64_t handedOver_ = 0;
  int64_t readTotal_ = 0;
  int64_t lineNumber_ = 1;
  bool tooLongAtEnd_ = false;
  Checksum* inputSum_ = nullptr;
  Checksum* outputSum_ = nullptr;
  // Bytes of `data_` before this position are in `inputSum_` already.
  int hashed_ = 0;
  void hashInputUpTo(int position);
};

#endif  // DIRWEED_TEXT_LINE_BUFFER_H_
