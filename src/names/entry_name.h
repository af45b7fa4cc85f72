// The file name at the start of a line: 3 to 13 printable, non-blank ASCII
// characters, upper-cased. The same rule reads the to-remove list and the DIR
// files, so names match whatever their case and whatever follows them.
#ifndef DIRWEED_NAMES_ENTRY_NAME_H_
#define DIRWEED_NAMES_ENTRY_NAME_H_

#include <cstddef>
#include <cstdint>

const size_t kMinNameLength = 3;
const size_t kMaxNameLength = 13;

// A name and its NUL.
struct EntryName {
  char text[kMaxNameLength + 1];
  // The line the name starts, when the entry filter read it from a file:
  // valid while the lookup is asked about it; null otherwise. (Whether it
  // is laid out as a file's entry is asked only where it matters: see
  // isFileEntryLine.)
  const char* line = nullptr;
  size_t lineSize = 0;
  // Where its line starts in the file, when the entry filter read it
  // from one; -1 otherwise.
  int64_t lineOffset = -1;
};

// ASCII upper-casing: a to z only, every other byte unchanged.
inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// Case-blind comparison of ASCII strings, as strcasecmp.
int compareIgnoringCase(const char* a, const char* b);

// Takes the token at the very start of `text` (no blanks are skipped): the
// run of bytes 0x21 to 0x7E, upper-cased. True when the run is 3 to 13 bytes
// long; `out` then holds it with NULs after it to the end of its text.
// Otherwise `out` holds nothing usable.
bool parseEntryName(const char* text, EntryName* out);

// Whether the line of `size` bytes at `text` is laid out as a file's entry
// is: a name that holds a letter or a digit, blanks, the file's size (a
// run of digits, maybe grouped by commas or dots), blanks, and its date
// (MM-DD-YY, the year maybe of four digits, "/" or "." for "-"); anything
// may follow. "PCBoard 15.3 Utilities", "DISK1 2 of 4 follows" and
// "-------- 1995 --------" are not.
bool isFileEntryLine(const char* text, size_t size);

// Whether the `length` bytes at `text` form a DOS file name: 1 to 8
// characters, optionally a dot and 1 to 3 more, each an ASCII letter (either
// case), a digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool isDosFileName(const char* text, size_t length);

// The first of the `length` bytes at `text` that no DOS file name can hold
// (" * + , / : ; < = > ? [ \ ] |), or '\0' when there is none.
char firstNonDosCharacter(const char* text, size_t length);

#endif  // DIRWEED_NAMES_ENTRY_NAME_H_
