/*
 * Compares and splits texts byte by byte, with case significant; the check for a break is built
 * from the simpler helpers here.
 */
#include "support/texts.h"

bool startsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The size is tested first, since the subtraction below would wrap round for a text shorter than
  // `tail`.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moving on by one byte lets matches overlap: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    result.push_back(text.substr(start, nl - start));
    // A final newline starts no further line: "a\n" gives just "a", "a\n\n" gives "a" and "".
    start = nl + 1;
  }
  return result;
}

bool endsWithBreak(const std::string& err) {
  const std::string message = "Ctrl Break Caught, Cleaning up. \n";
  const size_t at = err.rfind(message);
  if (at == std::string::npos) return false;
  // With nothing after the message the loop never runs, and the answer is true.
  for (const std::string& line : lines(err.substr(at + message.size())))
    if (!startsWith(line, "dirweed: ") || !endsWith(line, ": left unchanged")) return false;
  return true;
}

std::string utf16(const std::string& text, bool bigEndian) {
  std::string bytes;
  for (char c : text) {
    if (bigEndian) bytes += '\0';
    bytes += c;
    if (!bigEndian) bytes += '\0';
  }
  return bytes;
}
