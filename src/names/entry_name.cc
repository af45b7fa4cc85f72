#include "names/entry_name.h"

#include <string.h>

namespace {
bool isNameByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

bool isDosNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Whether [begin, end) is 1 to `most` DOS name characters.
bool isDosNamePart(const char* begin, const char* end, size_t most) {
  const size_t length = static_cast<size_t>(end - begin);
  if (length < 1 || length > most) return false;
  for (const char* c = begin; c < end; ++c)
    if (!isDosNameCharacter(*c)) return false;
  return true;
}
}  // namespace

bool parseEntryName(const char* text, EntryName* out) {
  // Copy one byte past the longest name, so a longer run is seen as such.
  size_t n = 0;
  while (n < sizeof out->text && isNameByte(static_cast<unsigned char>(text[n]))) {
    out->text[n] = upperAscii(text[n]);
    ++n;
  }
  out->line = nullptr;
  out->lineSize = 0;
  out->lineOffset = -1;
  if (n < kMinNameLength || n > kMaxNameLength) return false;
  // NUL to the end: the name is then its own NUL-padded record.
  memset(out->text + n, 0, sizeof out->text - n);
  return true;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The run of digits at `*at`, `least` to `most` of them; moves past it.
bool digits(const char* text, size_t size, size_t* at, size_t least, size_t most) {
  size_t n = 0;
  while (*at < size && isDigit(text[*at]) && n < most) ++*at, ++n;
  return n >= least && (*at >= size || !isDigit(text[*at]));
}

bool blanks(const char* text, size_t size, size_t* at) {
  const size_t from = *at;
  while (*at < size && isBlank(text[*at])) ++*at;
  return *at > from;
}

}  // namespace

bool isFileEntryLine(const char* text, size_t size) {
  size_t at = 0;
  bool alphanumeric = false;
  while (at < size && isNameByte(static_cast<unsigned char>(text[at]))) {
    const char c = upperAscii(text[at]);
    alphanumeric = alphanumeric || isDigit(c) || (c >= 'A' && c <= 'Z');
    ++at;
  }
  if (!alphanumeric || !blanks(text, size, &at)) return false;
  // The size: 315899, 315,899 or 315.899.
  if (!digits(text, size, &at, 1, 12)) return false;
  while (at < size && (text[at] == ',' || text[at] == '.')) {
    ++at;
    if (!digits(text, size, &at, 3, 3)) return false;
  }
  if (!blanks(text, size, &at)) return false;
  // The date: 11-22-91, 11/22/91, 11.22.91 or 11-22-1991. What follows it
  // is the description, or a mark some tools put there.
  if (!digits(text, size, &at, 1, 2) || at >= size) return false;
  const char separator = text[at];
  if (separator != '-' && separator != '/' && separator != '.') return false;
  ++at;
  if (!digits(text, size, &at, 1, 2) || at >= size || text[at] != separator) return false;
  ++at;
  const size_t year = at;
  return digits(text, size, &at, 2, 4) && at - year != 3;
}

int compareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(upperAscii(*a));
    unsigned char y = static_cast<unsigned char>(upperAscii(*b));
    if (x != y || x == 0) return x - y;
  }
}

bool isDosFileName(const char* text, size_t length) {
  if (length == 0) return false;
  const char* end = text + length;
  const char* dot = static_cast<const char*>(memchr(text, '.', length));
  if (!dot) return isDosNamePart(text, end, 8);
  return isDosNamePart(text, dot, 8) && isDosNamePart(dot + 1, end, 3);
}

char firstNonDosCharacter(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] != '\0' && strchr("\"*+,/:;<=>?[\\]|", text[i])) return text[i];
  return '\0';
}
