// Fuzzes building a RemoveList from to-remove-list bytes and checks its
// answers against a model of the list: a list in UTF-16 (a byte-order mark
// FF FE or FE FF first, or in its first 512 bytes NUL at every odd offset
// and not at every even one, or the other way round, with at least two
// pairs) holds no names and is not complete; otherwise a UTF-8 byte-order
// mark first is skipped, CR bytes are dropped, a Ctrl-Z ends the list, lines
// end at a newline, and each line gives at most one name, the token at its
// start (3 to 13 bytes 0x21 to 0x7E, upper-cased), unless the line is a
// comment: its first byte ";", or "#" with a token that is no DOS file name
// (1 to 8 characters, optionally a dot and 1 to 3 more, each a letter, a
// digit or one of !#$%&'()-@^_`{}~).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "names/entry_name.h"
#include "names/list_report.h"
#include "names/remove_list.h"
#include "platform/platform.h"

namespace {

bool isNameByte(char c) { return c >= 0x21 && c <= 0x7E; }

std::string upperCased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool isUtf16(const uint8_t* data, size_t size) {
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    return true;
  const size_t looked = size < 512 ? size : 512;
  if (looked < 4) return false;
  size_t nulAtEven = 0;
  size_t nulAtOdd = 0;
  for (size_t i = 0; i + 1 < looked; i += 2) {
    nulAtEven += data[i] == 0;
    nulAtOdd += data[i + 1] == 0;
  }
  const size_t pairs = looked / 2;
  return (nulAtOdd == pairs) != (nulAtEven == pairs);
}

bool isDosPart(const std::string& part, size_t most) {
  static const std::string kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'()-@^_`{}~";
  return !part.empty() && part.size() <= most &&
         part.find_first_not_of(kAllowed) == std::string::npos;
}

bool isDosName(const std::string& token) {
  const size_t dot = token.find('.');
  if (dot == std::string::npos) return isDosPart(token, 8);
  return isDosPart(token.substr(0, dot), 8) && isDosPart(token.substr(dot + 1), 3);
}

// The names of the list, one per line that starts with a valid token and
// is no comment, in the order of the list (a name listed twice appears
// twice).
std::vector<std::string> modelNames(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  if (isUtf16(data, size)) return names;
  size_t from = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) from = 3;
  std::string text;
  for (size_t i = from; i < size && data[i] != 0x1A; ++i)
    if (data[i] != '\r') text += static_cast<char>(data[i]);
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    size_t n = 0;
    while (start + n < nl && isNameByte(text[start + n])) ++n;
    const std::string token = text.substr(start, n);
    const bool comment = n > 0 && (token[0] == ';' || (token[0] == '#' && !isDosName(token)));
    if (!comment && n >= kMinNameLength && n <= kMaxNameLength) names.push_back(upperCased(token));
    start = nl + 1;
  }
  return names;
}

EntryName asEntryName(const std::string& name) {
  EntryName entry = {};  // NUL-padded, as a parsed name is
  memcpy(entry.text, name.c_str(), name.size() + 1);
  return entry;
}

// Valid names near the listed ones (one byte shorter, longer or changed)
// and a few fixed ones, keeping only those the list does not hold.
std::vector<std::string> unlistedNames(const std::vector<std::string>& names,
                                       const std::set<std::string>& listed) {
  std::vector<std::string> candidates = {"ABC", "FILE.ZIP", "NOT.LISTED", "ZZZZZZZZZZZZZ", "!!!"};
  for (size_t i = 0; i < names.size() && i < 8; ++i) {
    const std::string& name = names[i];
    if (name.size() > kMinNameLength) candidates.push_back(name.substr(0, name.size() - 1));
    if (name.size() < kMaxNameLength) candidates.push_back(name + "A");
    std::string changed = name;
    changed.back() = changed.back() == '~' ? '!' : static_cast<char>(changed.back() + 1);
    candidates.push_back(upperCased(changed));
  }
  std::vector<std::string> unlisted;
  for (const std::string& candidate : candidates)
    if (!listed.count(candidate)) unlisted.push_back(candidate);
  return unlisted;
}

// Counts the messages that fail the list; warnings about its lines are let
// go.
class FailureCount : public ListReport {
 public:
  void report(const ListMessage& message) override {
    if (message.kind != ListMessage::Kind::kWarning) ++failures;
  }
  int failures = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every name found is announced with "Removing" on standard output.
  FUZZ_CHECK(freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("remove-list", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const std::vector<std::string> names = modelNames(data, size);
  const std::set<std::string> listed(names.begin(), names.end());
  std::vector<std::string> unlisted = unlistedNames(names, listed);
  if (isUtf16(data, size)) {
    // The names the list would give decoded, as far as they are ASCII:
    // none of them is found either.
    std::vector<uint8_t> narrow;
    const bool marked =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    const size_t mark = marked ? 2 : 0;
    for (size_t i = mark; i < size; ++i)
      if (data[i] != 0) narrow.push_back(data[i]);
    const std::vector<std::string> decoded = modelNames(narrow.data(), narrow.size());
    unlisted.insert(unlisted.end(), decoded.begin(), decoded.end());
  }
  {
    // Runs of 8 to 71 records, varied with the input's length, so that most
    // lists of more than a few names are sorted in several runs and merged.
    FailureCount report;
    RemoveList list(realHost(), report, path.c_str(), false,
                    NameSorter::kMinRunRecords + size % 64);
    FUZZ_CHECK(list.complete() == !isUtf16(data, size));
    // A list in UTF-16 is the one failure: it is told once.
    FUZZ_CHECK(report.failures == (isUtf16(data, size) ? 1 : 0));
    const size_t pages = (names.size() + kPageRecords - 1) / kPageRecords;
    FUZZ_CHECK(list.pageCount() == static_cast<int64_t>(pages > 0 ? pages : 1));
    for (const std::string& name : listed)
      FUZZ_CHECK(list.find(asEntryName(name)) == NameLookup::Lookup::kListed);
    for (const std::string& name : unlisted)
      FUZZ_CHECK(list.find(asEntryName(name)) == NameLookup::Lookup::kNotListed);
    FUZZ_CHECK(!list.takeLookupFailure());
  }
  close(fd);
  return 0;
}
