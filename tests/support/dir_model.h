// A plain model of what a rewrite must produce, written apart from the real
// filter so the tests can check it: lines are taken one by one; a line whose
// first byte is not a blank and that begins with a name of 3 to 13 printable
// characters starts an entry; a listed entry is dropped with every line up to
// the next line that starts an unlisted entry or starts with Ctrl-Z.
#ifndef DIRWEED_SUPPORT_DIR_MODEL_H_
#define DIRWEED_SUPPORT_DIR_MODEL_H_

#include <set>
#include <string>

// The upper-cased name at the start of `line`, or "" when it starts none.
std::string modelEntryName(const std::string& line);
// `dir` without the entries of `names` (upper case).
std::string modelFilter(const std::string& dir, const std::set<std::string>& names);
// The names of a to-remove list: the name at the start of each line.
std::set<std::string> modelListNames(const std::string& list);

#endif  // DIRWEED_SUPPORT_DIR_MODEL_H_
