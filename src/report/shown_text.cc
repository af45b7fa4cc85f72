/*
 * Writes control bytes as hex codes. The C string form looks for the first one and calls the
 * std::string form only if it finds one, so ordinary text is passed through without an allocation.
 */
#include "report/shown_text.h"

namespace {

// The parameter is unsigned because a signed char of 0x80 and up is negative and would pass for a
// control byte.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

const char* shownText(const char* text, std::string* storage) {
  for (const char* p = text; *p; ++p) {
    if (isControl(static_cast<unsigned char>(*p))) {
      *storage = shownText(std::string(text));
      // Valid only as long as `*storage` lives unchanged.
      return storage->c_str();
    }
  }
  return text;
}

std::string shownText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t controls = 0;
  for (char c : text)
    if (isControl(static_cast<unsigned char>(c))) ++controls;
  if (controls == 0) return text;
  std::string shown;
  // One control byte becomes four characters, three more than before.
  shown.reserve(text.size() + 3 * controls);
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!isControl(byte)) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
  }
  return shown;
}
