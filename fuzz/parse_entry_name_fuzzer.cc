// Fuzzes parseEntryName against a model small enough to trust by reading:
// the name is the run of bytes 0x21 to 0x7E at the start of the text, valid
// when it is 3 to 13 bytes long, upper-cased (a to z only) and NUL-ended;
// and isFileEntryLine against a regular expression of an entry's layout.
#include <stddef.h>
#include <stdint.h>
#include <ctype.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "names/entry_name.h"

namespace {

size_t leadingRun(const uint8_t* data, size_t size) {
  size_t n = 0;
  while (n < size && data[n] >= 0x21 && data[n] <= 0x7E) ++n;
  return n;
}

std::string upperCased(const uint8_t* data, size_t n) {
  std::string name;
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(data[i]);
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return name;
}

void checkParse(const char* text, size_t run, const uint8_t* data) {
  EntryName out;
  memset(out.text, 0x7F, sizeof out.text);  // no stale NUL to hide behind
  const bool valid = parseEntryName(text, &out);
  const bool expected = run >= kMinNameLength && run <= kMaxNameLength;
  FUZZ_CHECK(valid == expected);
  if (valid) FUZZ_CHECK(std::string(out.text) == upperCased(data, run));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t run = leadingRun(data, size);

  // The way the system calls it: text that a NUL ends.
  std::vector<char> terminated(data, data + size);
  terminated.push_back('\0');
  checkParse(terminated.data(), run, data);

  // The scan must stop at the first byte outside the run, or after the
  // fourteenth byte at most: when that byte is inside the input, hand over
  // exactly the input, with nothing after it, so AddressSanitizer sees any
  // read beyond.
  if (run < size || size > kMaxNameLength) {
    char* exact = new char[size];
    memcpy(exact, data, size);
    checkParse(exact, run, data);
    delete[] exact;
  }

  // Whether the line is laid out as a file's entry, within the line it is
  // given, which it never reads past.
  if (size <= 300) {
    static const std::regex layout(
        "[!-~]+[ \t]+[0-9]{1,12}([,.][0-9]{3})*[ \t]+[0-9]{1,2}([-/.])[0-9]{1,2}\\2"
        "([0-9]{2}|[0-9]{4})([^0-9][\\s\\S]*)?");
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool alphanumeric = false;
    for (size_t i = 0; i < run; ++i) alphanumeric = alphanumeric || isalnum(data[i]);
    const bool entry = alphanumeric && std::regex_match(text, layout);
    char* line = new char[size ? size : 1];
    memcpy(line, data, size);
    FUZZ_CHECK(isFileEntryLine(line, size) == entry);
    delete[] line;
  }
  return 0;
}
