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

#endif  // DIRWEED_REPORT_SHOWN_TEXT_H_
