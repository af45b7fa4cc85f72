// Walks a file line by line through one buffer while copying the kept lines
// to the output as whole stretches of the buffer: bytes from the write mark
// up to the current line are pending output, and a stretch that is dropped
// is simply never written. Input is read in large blocks, so a file passes
// in few calls. Input and output are raw binary bytes, so every kept byte
// (CR LF, a final Ctrl-Z, anything) passes unchanged. The buffer owns
// neither its source nor its sink.
#ifndef DIRWEED_TEXT_LINE_BUFFER_H_
#define DIRWEED_TEXT_LINE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

class ByteSink;
class ByteSource;
class Checksum;

class LineBuffer {
 public:
  // The longest line, its newline included, wherever it lies in the file.
  // A longer one fails the file: it is surely no DIR-file line, and the
  // walk never holds more than one line back.
  static const int kMaxLine = 16383;
  // What one read asks for, at least, unless the buffer is made with
  // another block size.
  static const int kReadBlock = 256 * 1024;
  // How much input the buffer holds at most with the usual block: the
  // carried-over line and a block.
  static const int kLimit = kMaxLine + kReadBlock;

  // Why a walk stopped short of the end of the input.
  enum class Failure {
    kNone,
    kLineTooLong,      // a line longer than kMaxLine; lineNumber() is its number
    kUnendedLastLine,  // the same for a last line with no line end
    kReadFailed,       // error() tells why
    kWriteFailed,      // error() tells why (ENOSPC for a short write)
  };

  // Reads the first block and finds the end of the first line. Without
  // `out`, every kept byte goes nowhere (see startOutput()). `readBlock`
  // is what one read asks for.
  LineBuffer(ByteSource& in, ByteSink* out, int readBlock = kReadBlock);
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

  // Where the current line starts in the input, and how much of the input
  // has been read, counted from where the input stood at construction.
  int64_t lineOffset() const { return readTotal_ - (end_ - line_); }
  int64_t readOffset() const { return readTotal_; }
  // Every byte of the input from the current line on goes into `input`,
  // as the walk leaves it behind.
  void hashInput(Checksum* input);
  // The input before the current line is in its checksum now.
  void settleInputChecksum() { hashInputUpTo(line_); }
  // From here on, bytes kept go to `out` (so far they went nowhere),
  // starting with the current line; `written` bytes are already there.
  // With a checksum given, every byte written goes into `output`.
  void startOutput(ByteSink* out, int64_t written, Checksum* output = nullptr);

  // The first failure of the walk (a failed read or write before a line
  // that did not fit), kNone while there is none. The
  // constructor's refill may find one (a first line too long); the walk
  // must then not start.
  Failure failure() const { return failure_; }
  // True once a line did not fit: the walk stopped in the middle of the
  // input, where no line could be examined.
  bool lineTooLong() const { return longLine_; }
  // The system error of the first failed read or write, 0 when none had one.
  int error() const { return error_; }
  // True when the walk went through the whole input: no failure, and the
  // end of the input was seen.
  bool readWhole() const { return failure_ == Failure::kNone && eofSeen_; }

 private:
  enum class Search { kFound, kMissing, kTooLong };
  bool advance(bool keep);
  bool fill();
  bool findLineEnd();
  Search findNewline();
  bool tooLong();
  void startWriteback();
  void failed(Failure failure, int error);

  // The greatest value `end` may take, so the NUL after the input still fits.
  const int limit_;
  int end_ = 0;
  int line_ = 0;
  int mark_ = 0;
  int lineEnd_ = -1;
  std::unique_ptr<char[]> data_;
  ByteSource& in_;
  ByteSink* out_;
  bool eofSeen_ = false;
  Failure failure_ = Failure::kNone;
  bool longLine_ = false;
  int error_ = 0;
  // How much of the output was written, and how much of it the system was
  // told to start writing back to disk.
  int64_t written_ = 0;
  int64_t handedOver_ = 0;
  int64_t readTotal_ = 0;
  int64_t lineNumber_ = 1;
  Checksum* inputSum_ = nullptr;
  Checksum* outputSum_ = nullptr;
  // Bytes of `data_` before this position are in `inputSum_` already.
  int hashed_ = 0;
  void hashInputUpTo(int position);
};

#endif  // DIRWEED_TEXT_LINE_BUFFER_H_
