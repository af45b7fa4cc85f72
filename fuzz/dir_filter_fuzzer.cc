// Fuzzes the line buffer driven by the entry filter, the walk DirCleaner
// makes over one DIR file, from bytes in memory into memory, and checks the
// new file against a reference model that walks the same bytes line by line.
//
// Input layout: byte 0 picks the listed names (a name is listed when the bit
// of `mask` chosen by the name's hash is set, so 0x00 lists none and 0xFF
// every one); byte 1 repeats the rest 1 to 64 times, so that small inputs
// reach refills and lines longer than the buffer; the rest is the DIR file.
// The DIR file is cut at three of the buffer's reads.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dirfile/entry_filter.h"
#include "fuzz_check.h"
#include "names/entry_name.h"
#include "names/name_lookup.h"
#include "text/byte_stream.h"
#include "text/line_buffer.h"

namespace {

// Large enough for a walk over several of the buffer's reads.
const size_t kMaxDirBytes = 3 * LineBuffer::kReadBlock;
// A line of up to the longest line's length fits wherever it lies; a
// longer one never does.
const size_t kAlwaysFits = LineBuffer::kMaxLine;
const size_t kNeverFits = LineBuffer::kMaxLine;
const char kCtrlZ = 0x1A;

// The names given to the filter, and every question it asked, in order.
class ListedNames : public NameLookup {
 public:
  explicit ListedNames(std::set<std::string> names) : names_(std::move(names)) {}
  Lookup find(const EntryName& name) override {
    asked.push_back(name.text);
    return names_.count(name.text) != 0 ? Lookup::kListed : Lookup::kNotListed;
  }
  bool takeLookupFailure() override { return false; }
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
Model filterModel(const std::vector<std::string>& lines, const std::set<std::string>& listed) {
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
bool isWholeLineSubsequence(const std::string& out, const std::vector<std::string>& lines) {
  size_t pos = 0;
  for (const std::string& line : lines) {
    if (out.compare(pos, line.size(), line) == 0 &&
        (line.back() == '\n' || pos + line.size() == out.size()))
      pos += line.size();
  }
  return pos == out.size();
}

// The DIR file, read from memory as a file is read: as much as asked for
// while bytes are left.
class StringSource : public ByteSource {
 public:
  explicit StringSource(const std::string& bytes) : bytes_(bytes) {}
  Result<long> read(void* buf, size_t n) override {
    const size_t count = std::min(n, bytes_.size() - at_);
    memcpy(buf, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<long>(count);
  }
  bool atEnd() override { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// The new file, in memory; it takes every write whole.
class StringSink : public ByteSink {
 public:
  Result<long> write(const void* buf, size_t n) override {
    bytes.append(static_cast<const char*>(buf), n);
    return static_cast<long>(n);
  }
  std::string bytes;
};

}  // namespace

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

  // The walk DirCleaner makes over the DIR file into its new file.
  ListedNames set(listed);
  StringSource in(dir);
  StringSink out;
  DirFilter filter(set, Removal::kUpToNextKeptEntry);
  LineBuffer buffer(in, &out);
  const bool ok = filter.filterRest(buffer, nullptr);
  const bool tooLong = buffer.lineTooLong();
  // Reads and writes in memory do not fail.
  FUZZ_CHECK(buffer.failure() != LineBuffer::Failure::kReadFailed &&
             buffer.failure() != LineBuffer::Failure::kWriteFailed);
  const std::string& written = out.bytes;

  if (longest > kNeverFits) FUZZ_CHECK(!ok && tooLong);
  if (longest <= kAlwaysFits) FUZZ_CHECK(ok);
  if (!ok) {
    // The file fails and is restored; only a line too long may cause that,
    // and the sysop is told why.
    FUZZ_CHECK(tooLong && longest > kAlwaysFits);
    FUZZ_CHECK(!filter.failureReason().empty());
    return 0;
  }
  FUZZ_CHECK(isWholeLineSubsequence(written, lines));
  FUZZ_CHECK(set.asked == model.asked);
  FUZZ_CHECK(written == model.kept);
  return 0;
}
