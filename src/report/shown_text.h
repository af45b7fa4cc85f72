// Text from a list or a path, made safe to show on a terminal: a control
// byte in a message would move the cursor, change colours or ring the bell
// on the sysop's console, and hide what the message says.
#ifndef DIRWEED_REPORT_SHOWN_TEXT_H_
#define DIRWEED_REPORT_SHOWN_TEXT_H_

#include <string>

// `text` with every control byte (below 0x20, and 0x7F) written as \xNN in
// uppercase hex, ESC as \x1B. Every other byte stays as it is, the bytes of
// UTF-8 characters (0x80 and up) included.
std::string shownText(const std::string& text);
// The same without a copy where there is nothing to show differently:
// `text` itself, else the shown text, kept in `*storage`.
const char* shownText(const char* text, std::string* storage);

// A name or path the host gave (a folder's listing, where a link leads, a
// path the host resolved), for a message. The lists and DIR files are in
// code page 437, where 0x80 to 0x9F are letters; a host's names are not,
// and anyone who may make a file in a download folder chooses them. So
// besides the control bytes, a C1 control (U+0080 to U+009F, CSI among
// them on 8-bit terminals and the Linux console) is written as \u0080 to
// \u009F where it is a UTF-8 character, and as \x80 to \x9F where the
// byte is no part of one; a bidi control (U+202A to U+202E, U+2066 to
// U+2069), which would show the rest of the line reordered, as \u202E;
// and, where a name may hold one (not on Windows, whose separator it is),
// a backslash as \\, so that no two names show alike. What this returns
// holds no byte shownText() changes.
std::string shownName(const std::string& name);

#endif  // DIRWEED_REPORT_SHOWN_TEXT_H_
