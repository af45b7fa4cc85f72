#include "report/shown_text.h"

#include "platform/host_path.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

// The parameter is unsigned because a signed char of 0x80 and up is negative and would pass for a
// control byte.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void appendByteEscape(unsigned char byte, std::string* out) {
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0xF];
}

// The length of the well-formed UTF-8 character at `at` (no overlong form,
// no surrogate, nothing above U+10FFFF), with its code point; 0 when the
// bytes there are none.
size_t utf8Character(const std::string& text, size_t at, unsigned* code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length;
  unsigned min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, *code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, *code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, *code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    *code = *code << 6 | (next & 0x3F);
  }
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return length;
}

bool isHiddenControl(unsigned code) {
  return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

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
  size_t controls = 0;
  for (char c : text)
    if (isControl(static_cast<unsigned char>(c))) ++controls;
  if (controls == 0) return text;
  std::string shown;
  shown.reserve(text.size() + 3 * controls);
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!isControl(byte)) {
      shown += c;
      continue;
    }
    appendByteEscape(byte, &shown);
  }
  return shown;
}

std::string shownName(const std::string& name) {
  // A backslash that separates no folders would read as the start of an
  // escape.
  const bool escapeBackslash = !isHostSeparator('\\');
  std::string shown;
  shown.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const unsigned char byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x80) {
      if (isControl(byte))
        appendByteEscape(byte, &shown);
      else if (byte == '\\' && escapeBackslash)
        shown += "\\\\";
      else
        shown += static_cast<char>(byte);
      ++at;
      continue;
    }
    unsigned code = 0;
    const size_t length = utf8Character(name, at, &code);
    if (length == 0) {
      // A byte of no UTF-8 character: a C1 control byte to an 8-bit
      // terminal, any other byte a letter of some code page.
      if (byte <= 0x9F)
        appendByteEscape(byte, &shown);
      else
        shown += static_cast<char>(byte);
      ++at;
      continue;
    }
    if (isHiddenControl(code)) {
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(code >> shift) & 0xF];
    } else {
      shown.append(name, at, length);
    }
    at += length;
  }
  return shown;
}
