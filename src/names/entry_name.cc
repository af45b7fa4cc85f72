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
  while (n < sizeof out->text &&
         isNameByte(static_cast<unsigned char>(text[n]))) {
    out->text[n] = upperAscii(text[n]);
    ++n;
  }
  out->sized = false;
  out->lineOffset = -1;
  if (n < kMinNameLength || n > kMaxNameLength) return false;
  // NUL to the end: the name is then its own NUL-padded record.
  memset(out->text + n, 0, sizeof out->text - n);
  return true;
}

bool followedBySize(const char* text, size_t size) {
  size_t at = 0;
  while (at < size && isNameByte(static_cast<unsigned char>(text[at]))) ++at;
  const size_t name = at;
  while (at < size && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at > name && at < size && text[at] >= '0' && text[at] <= '9';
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
