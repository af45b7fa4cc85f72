#include "removeset/entry_name.h"


namespace {
bool isNameByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }
}  // namespace

bool parseEntryName(const char* text, EntryName* out) {
  // Copy one byte past the longest name, so a longer run is seen as such.
  size_t n = 0;
  while (n < sizeof out->text &&
         isNameByte(static_cast<unsigned char>(text[n]))) {
    out->text[n] = upperAscii(text[n]);
    ++n;
  }
  if (n < kMinNameLength || n > kMaxNameLength) return false;
  out->text[n] = '\0';
  return true;
}

int compareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(upperAscii(*a));
    unsigned char y = static_cast<unsigned char>(upperAscii(*b));
    if (x != y || x == 0) return x - y;
  }
}
