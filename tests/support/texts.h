// Small questions tests ask of the texts a run writes.
#ifndef DIRWEED_SUPPORT_TEXTS_H_
#define DIRWEED_SUPPORT_TEXTS_H_

#include <cstddef>
#include <string>
#include <vector>

bool startsWith(const std::string& text, const std::string& head);
bool endsWith(const std::string& text, const std::string& tail);
bool contains(const std::string& text, const std::string& part);
// How often `part` occurs in `text`, overlapping occurrences included.
size_t countOf(const std::string& text, const std::string& part);
// The lines of `text`, without their newlines; a last line without one
// counts too.
std::vector<std::string> lines(const std::string& text);
// `text` as UTF-16, little-endian or big-endian, each byte one character.
std::string utf16(const std::string& text, bool bigEndian);
// Whether a run's standard error ends with the break message, followed
// only by the notes that name the DIR files the break left unchanged.
bool endsWithBreak(const std::string& err);

#endif  // DIRWEED_SUPPORT_TEXTS_H_
