// Fuzzes the line buffer driven by the entry filter, the walk DirCleaner
// makes over one DIR file, and checks the new file against a reference model
// that walks the same bytes line by line.
//
// Input layout: byte 0 picks the listed names (a name is listed when the bit
// of `mask` chosen by the name's hash is set, so 0x00 lists none and 0xFF
// every one); byte 1 repeats the rest 1 to 64 times, so that small inputs
// reach refills and lines longer than the buffer; the rest is the DIR file.
// The DIR file is cut at 64 KB.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dirfile/entry_filter.h"
#include "text/line_buffer.h"
#include "fuzz_check.h"
#include "names/entry_name.h"
#include "names/remove_set.h"

namespace {

// Large enough for a walk over several of the buffer's reads.
const size_t kMaxDirBytes = 3 * LineBuffer::kReadBlock;
// A line of up to the longest line's length fits wherever it lies; a
// longer one never does.
const size_t kAlwaysFits = LineBuffer::kMaxLine;
const size_t kNeverFits = LineBuffer::kMaxLine;
const char kCtrlZ = 0x1A;

// The names given to the filter, and every question it asked, in order.
class ListedNames : public RemoveSet {
 public:
  explicit ListedNames(std::set<std::string> names) : names_(std::move(names)) {}
  bool contains(const EntryName& name) override {
    asked.push_back(name.text);
    return names_.count(name.text) != 0;
  }
  std::vector<std::string> asked;

 private:
  std::set<std::string> names_;
};

bool listedByMask(const std::string& name, uint8_t mask) {
  uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return (mask >> (hash % 8)) & 1;
}

// The lines of `dir`, each with its newline; the last may lack it.
std::vector<std::string> splitLines(const std::string& dir) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < dir.size()) {
    size_t nl = dir.find('\n', start);
    size_t end = nl == std::string::npos ? dir.size() : nl + 1;
    lines.push_back(dir.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The entry name a line starts with, or "" when it starts none.
std::string entryNameOf(const std::string& line) {
  if (line.empty() || line[0] == ' ') return "";
  EntryName name;
  return parseEntryName(line.c_str(), &name) ? name.text : "";
}

struct Model {
  std::string kept;
  std::vector<std::string> asked;
};

// Walks the lines: a listed entry drops itself and every line after it up to
// the next line that starts an unlisted entry or starts with Ctrl-Z.
Model filterModel(const std::vector<std::string>& lines,
                  const std::set<std::string>& listed) {
  Model model;
  bool dropping = false;
  for (const std::string& line : lines) {
    const std::string name = entryNameOf(line);
    if (dropping && line[0] == kCtrlZ) {
      dropping = false;
    } else if (!name.empty()) {
      model.asked.push_back(name);
      dropping = listed.count(name) != 0;
    }
    if (!dropping) model.kept += line;
  }
  return model;
}

// Nothing invented or reordered: the output is some of the input's lines,
// whole and in their order, so the output and the dropped lines interleave
// back into the input.
bool isWholeLineSubsequence(const std::string& out,
                            const std::vector<std::string>& lines) {
  size_t pos = 0;
  for (const std::string& line : lines) {
    if (out.compare(pos, line.size(), line) == 0 &&
        (line.back() == '\n' || pos + line.size() == out.size()))
      pos += line.size();
  }
  return pos == out.size();
}

int memoryFile(const std::string& bytes) {
  int fd = memfd_create("dir", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) ==
             static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

std::string contentsOf(int fd) {
  std::string bytes;
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  char block[4096];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) bytes.append(block, n);
  FUZZ_CHECK(n == 0);
  return bytes;
}

// A line too long for the buffer makes the system print "Unexpected
// condition" on standard error; for the inputs that have one, the walk runs
// with standard error on /dev/null, while sanitizer reports keep a copy of
// the real standard error.
int gRealStderr = -1;
int gNullFile = -1;

void quietStderr(bool quiet) {
  fflush(stderr);
  FUZZ_CHECK(dup2(quiet ? gNullFile : gRealStderr, 2) == 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRealStderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
  gNullFile = open("/dev/null", O_WRONLY | O_CLOEXEC);
  FUZZ_CHECK(gRealStderr >= 0 && gNullFile >= 0);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(gRealStderr)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mask = data[0];
  const std::string piece(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string dir;
  for (size_t times = 1 + data[1] % 64; times > 0; --times) dir += piece;
  if (dir.size() > kMaxDirBytes) dir.resize(kMaxDirBytes);

  const std::vector<std::string> lines = splitLines(dir);
  std::set<std::string> listed;
  size_t longest = 0;
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
    const std::string name = entryNameOf(line);
    if (!name.empty() && listedByMask(name, mask)) listed.insert(name);
  }
  const Model model = filterModel(lines, listed);

  // The walk of DirCleaner::filterDirFile over the two handles.
  ListedNames set(listed);
  const int in = memoryFile(dir);
  const int out = memoryFile("");
  bool ok, unexpected, writesDone;
  const bool quiet = longest > kAlwaysFits;
  if (quiet) quietStderr(true);
  {
    LineBuffer buffer(in, out);
    if (!buffer.unexpected()) {
      while (keepRun(set, buffer) && dropRun(set, buffer)) {
      }
    }
    writesDone = buffer.finish() && !buffer.writeFailed();
    unexpected = buffer.unexpected();
    ok = buffer.atEof() && !unexpected;
  }
  if (quiet) quietStderr(false);
  FUZZ_CHECK(writesDone);  // writes to a memory file do not fail
  const std::string written = contentsOf(out);
  close(in);
  close(out);

  if (longest > kNeverFits) FUZZ_CHECK(!ok && unexpected);
  if (longest <= kAlwaysFits) FUZZ_CHECK(ok);
  if (!ok) {
    // The file fails and is restored; only a line too long may cause that.
    FUZZ_CHECK(unexpected && longest > kAlwaysFits);
    return 0;
  }
  FUZZ_CHECK(isWholeLineSubsequence(written, lines));
  FUZZ_CHECK(set.asked == model.asked);
  FUZZ_CHECK(written == model.kept);
  return 0;
}
