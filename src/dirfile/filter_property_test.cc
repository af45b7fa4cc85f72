// Random DIR files through the entry filter: whatever the bytes and the
// names listed, the new file is the input with whole lines left out, in the
// input's order, and exactly the lines a plain line-by-line reading drops.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "names/entry_name.h"
#include "support/filter_files.h"
#include "support/listed_lookup.h"

namespace {

// Valid names, names that are no tokens, and a separator token.
const char* const kNames[] = {"A.ZIP",         "B.ZIP", "C.ARJ", "DOOM.ZIP",      "ABC",
                              "ABCDEFGH.ZIPX", "-----", "AB",    "ABCDEFGHI.ZIPX"};


std::string randomText(std::mt19937& rng, size_t length, bool anyByte) {
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  while (text.size() < length) {
    char c = static_cast<char>(anyByte ? byte(rng) : printable(rng));
    if (c != '\n') text += c;
  }
  return text;
}

std::string randomName(std::mt19937& rng) {
  std::string name = kNames[rng() % (sizeof kNames / sizeof kNames[0])];
  if (rng() % 3 == 0)
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return name;
}

// One line without its end.
std::string randomLine(std::mt19937& rng) {
  switch (rng() % 12) {
    case 0:
    case 1:
    case 2:
    case 3:
      return randomName(rng) + "  " + randomText(rng, rng() % 50, false);
    case 4:
    case 5:
      return "                             | " + randomText(rng, rng() % 45, false);
    case 6:
      return "";
    case 7:
      return std::string(rng() % 2 ? 5 : 40, '-') + " more files";
    case 8:
      return randomName(rng) + std::string(1, '\0') + randomText(rng, rng() % 20, true);
    case 9:
      return "\x1a" + randomText(rng, rng() % 3, false);
    case 10:
      return randomText(rng, rng() % 30, true);
    default:
      return randomText(rng, 500 + rng() % 9000, rng() % 2 == 0);
  }
}

std::string randomDirFile(std::mt19937& rng) {
  const size_t lines = rng() % 4 == 0 ? 300 + rng() % 900 : rng() % 40;
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += randomLine(rng) + (rng() % 4 ? "\r\n" : "\n");
  if (rng() % 2) text += randomLine(rng);  // a last line without newline
  return text;
}

// The lines of `text`, each with its newline; the last may lack one.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t newline = text.find('\n', start);
    size_t end = newline == std::string::npos ? text.size() : newline + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The reading the filter must agree with: an entry line whose name is
// listed starts a drop, which ends at an entry line whose name is not, or
// at a line that starts with Ctrl-Z.
struct Expected {
  std::string output;
  std::vector<std::string> asked;
  std::vector<std::string> removed;
};

Expected reference(const std::vector<std::string>& lines, const ListedLookup& set) {
  Expected e;
  bool dropping = false;
  for (const std::string& line : lines) {
    EntryName name;
    bool entry = line[0] != ' ' && parseEntryName(line.c_str(), &name);
    if (entry) e.asked.push_back(name.text);
    bool listed = entry && set.listed(name.text);
    if (dropping && (line[0] == '\x1a' || (entry && !listed)))
      dropping = false;
    else if (!dropping && listed)
      dropping = true;
    if (listed) e.removed.push_back(name.text);
    if (!dropping) e.output += line;
  }
  return e;
}

TEST(FilterProperty, NewFileIsTheInputWithWholeLinesLeftOut) {
  std::mt19937 rng(19920101);
  for (int round = 0; round < 300; ++round) {
    const std::string input = randomDirFile(rng);
    std::set<std::string> listed;
    for (const char* name : kNames)
      if (rng() % 2) listed.insert(name);

    ListedLookup set(listed);
    const Filtered filtered = filterInMemory(set, input);
    ASSERT_TRUE(filtered.ok) << "round " << round;
    const std::string output = filtered.output;

    // The output's lines are a subsequence of the input's lines: the new
    // file and the dropped lines, interleaved in order, give the input back.
    const std::vector<std::string> in = splitLines(input);
    const std::vector<std::string> out = splitLines(output);
    size_t next = 0;
    for (const std::string& line : in)
      if (next < out.size() && out[next] == line) ++next;
    ASSERT_EQ(next, out.size()) << "round " << round << ": a line was invented or moved";

    // And the lines left out are exactly the listed entries with theirs.
    const Expected e = reference(in, set);
    EXPECT_EQ(output, e.output) << "round " << round;
    EXPECT_EQ(set.asked, e.asked) << "round " << round;
    EXPECT_EQ(set.removed, e.removed) << "round " << round;
  }
}

}  // namespace
