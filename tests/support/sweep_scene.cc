/*
 * Builds three listings and a removal list in memory, has the model work out what each listing
 * must become, and compares folders on disk with the two versions. The constructor fills
 * everything, and the other methods only read it. writeTo lays the scene out before a run; the
 * problems methods then judge the folder after a clean run, a kill, a rerun or an undo. Each of
 * them returns one piece of text with a line for every mismatch, or "" when all is as it should
 * be.
 */
#include "support/sweep_scene.h"

#include <cstdio>
#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "names/entry_name.h"
#include "text/line_buffer.h"
#include "support/dir_model.h"
#include "support/host_files.h"
#include "support/scratch.h"

namespace {

std::string in(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// The name of the long file's entry `i`, in upper or lower case.
std::string bigName(int i, bool lower = false) {
  char name[32];
  snprintf(name, sizeof name, lower ? "big%03d.zip" : "BIG%03d.ZIP", i);
  return name;
}
}  // namespace

SweepScene::SweepScene() {
  // The listings differ in their line ends: this one has CRLF and a closing 0x1A byte, DIR2 has
  // bare newlines, and the long one has CRLF but no newline after its last line.
  dirs["DIR1"] =
      crlf({"=====[  Archivers  ]=====", "", "ARJ241A.EXE  225406  06-20-93  ARJ",
            "                               | Uploaded by: Sysop",
            "PKZ110.EXE   148500  11-05-90  old PKZIP",
            "                               | superseded",
            "PKZ204G.EXE  202574  02-01-93  PKZIP 2.04g", "ZOO210.EXE    62208  12-01-91  ZOO"}) +
      "\x1a";
  dirs["DIR2"] =
      "DOOM19S.ZIP 2394516 02-02-95 DOOM\n   | needs a 386\nKEEN1.ZIP 281722 12-14-90 Keen\n"
      "TETRIS.ZIP 43210 06-06-88 clone\n   | broken\n-----\nWOLF3D.ZIP 705211 05-05-92 Wolf\n";
  // Two and a half of the filter's full reads, so that it is read in
  // three.
  const size_t longSize = 2 * static_cast<size_t>(LineBuffer::kLimit) + LineBuffer::kLimit / 2;
  std::string big;
  int entries = 0;
  // Each pass adds one entry of a little over 1,000 bytes with its comment line, and the loop
  // stops only between entries. As the entries are nearly equal in size, number entries / 2 lies
  // near the middle of the file.
  for (; big.size() < longSize; ++entries) {
    big += bigName(entries) + "   1000  01-01-95  " + std::string(600, 'd') + "\r\n";
    big += "                               | " + std::string(400, 'c') + "\r\n";
  }
  dirs[kLongDir] = big + "LAST.ZIP 1 01-01-95 no newline at the end";

  // In the long file: one entry in the first read, two in a row in the
  // middle one, and the last line.
  const std::vector<std::string> listed = {
      "pkz110.exe", "TETRIS.ZIP", bigName(7), bigName(entries / 2), bigName(entries / 2 + 1, true),
      "LAST.ZIP"};
  for (int i = 0; i < 300; ++i) {
    // Holds for i = 7, 57, 107, 157, 207 and 257, and i / 50 then gives 0 to 5, one for each name
    // in listed. The two must change together: a loop bound of 308 or more would index past the
    // end, and a seventh name would need one.
    if (i % 50 == 7) {
      const std::string& name = listed[static_cast<size_t>(i / 50)];
      // The entry with words after its name makes the list's reader stop at the name. Others are
      // written in another case than in their listing, such as pkz110.exe for PKZ110.EXE.
      list += name + (name == "TETRIS.ZIP" ? "   a clone, no licence\r\n" : "\r\n");
    }
    // No listing has these names, so they must remove nothing.
    list += "GONE" + std::to_string(i) + ".ZIP\r\n";
  }
  // The order matters: names comes from the finished list, and the filtered versions come from
  // names.
  names = modelListNames(list);
  for (const auto& d : dirs) filtered[d.first] = modelFilter(d.second, names);
}

// DIR3 has to be the name in kLongDir, under which the constructor stores the long listing, or the
// at() calls in the checks would throw. writeTo puts the same three names into DIRS.LST.
const std::vector<std::string>& SweepScene::dirFiles() {
  static const std::vector<std::string> files = {"DIR1", "DIR2", "DIR3"};
  return files;
}

std::string SweepScene::premiseProblems(const std::map<std::string, std::string>& files,
                                        bool undone, int longDirReads) const {
  std::ostringstream problems;
  for (const std::string& d : dirFiles()) {
    // If the filter took nothing out, both versions would be the same bytes and no later check
    // could tell a rewritten file from an untouched one.
    if (filtered.at(d) == dirs.at(d)) problems << "\n  " << d << " loses no entry";
    const std::string backup = d + ".BAK";
    // An undo swaps the roles: the file must hold the original again and the .BAK the filtered
    // version.
    const std::string& now = undone ? dirs.at(d) : filtered.at(d);
    const std::string& before = undone ? filtered.at(d) : dirs.at(d);
    const auto file = files.find(d);
    if (file == files.end())
      problems << "\n  after the clean run " << d << " is missing";
    else if (file->second != now)
      problems << "\n  after the clean run " << d << " holds " << describe(d, file->second);
    const auto old = files.find(backup);
    if (old == files.end())
      problems << "\n  after the clean run " << backup << " is missing";
    else if (old->second != before)
      problems << "\n  after the clean run " << backup << " holds " << describe(d, old->second);
  }
  if (longDirReads < kLongDirReads)
    problems << "\n  the clean run read " << kLongDir << " in " << longDirReads
             << " calls, fewer than " << kLongDirReads;
  return problems.str();
}

// Takes a folder as a map from name to bytes, the form in which premiseProblems wants the clean
// run's result.
std::map<std::string, std::string> filesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : listFolder(dir)) files[name] = readFile(in(dir, name));
  return files;
}

// Makes an empty file for each entry that the filter should leave. Names on the removal list get
// none, and neither do comment lines, rules and headings.
void SweepScene::writeDownloads(const std::string& folder) const {
  makeFolder(folder);
  for (const auto& d : dirs) {
    size_t start = 0;
    while (start < d.second.size()) {
      size_t end = d.second.find('\n', start);
      // The line keeps its newline, and a last line without one runs to the end of the text, so
      // start moves forward on every pass.
      end = end == std::string::npos ? d.second.size() : end + 1;
      const std::string line = d.second.substr(start, end - start);
      start = end;
      const std::string name = modelEntryName(line);
      if (name.empty() || names.count(name) || !isDosFileName(name.data(), name.size()) ||
          !isFileEntryLine(line.data(), line.size()))
        continue;
      writeFile(in(folder, name), "");
    }
  }
}

void SweepScene::writeTo(const std::string& dir) const {
  for (const auto& d : dirs) writeFile(in(dir, d.first), d.second);
  // An earlier backup that is read-only stands in the way of the new one. problemsAfterRerun
  // accepts only a whole version of DIR2 in DIR2.BAK, so it reports this text if it is still
  // there. The mode is set after the write, which it could otherwise refuse.
  writeFile(in(dir, "DIR2.BAK"), "an older backup of DIR2\n");
  makeReadOnly(in(dir, "DIR2.BAK"));
  writeFile(in(dir, "REMOVE.LST"), list);
  writeFile(in(dir, "DIRS.LST"), "DIR1\nDIR2\nDIR3\n");
}

std::string SweepScene::describe(const std::string& dirName, const std::string& bytes) const {
  const std::string& original = dirs.at(dirName);
  const std::string& cleaned = filtered.at(dirName);
  if (bytes == original) return "the original bytes";
  if (bytes == cleaned) return "the filtered bytes";
  // This must come before the tests for a start below, because an empty text is a start of any
  // text.
  if (bytes.empty()) return "nothing (0 bytes)";
  std::string what = std::to_string(bytes.size()) + " bytes (original " +
                     std::to_string(original.size()) + ", filtered " +
                     std::to_string(cleaned.size()) + ")";
  // A short piece may be a start of both versions, since they agree up to the first removed entry;
  // it is then called a start of the filtered. Bytes longer than a version never match it here.
  if (cleaned.compare(0, bytes.size(), bytes) == 0) return what + ", a start of the filtered";
  if (original.compare(0, bytes.size(), bytes) == 0) return what + ", a start of the original";
  return what + ", neither version";
}

// Either whole version will do at each name, as the kill may fall before or after the switch.
// Backups and stray files are not looked at here; problemsAfterRerun judges those.
std::string SweepScene::problemsAfterKill(const std::string& dir, bool noLinks) const {
  std::ostringstream problems;
  for (const std::string& d : dirFiles()) {
    const std::string aside = in(dir, d + ".dirweed-old");
    // With noLinks, a kill may leave the name empty for a moment, and that passes only if the file
    // set aside holds a whole version. Without noLinks a missing name is always a problem.
    if (!fileExists(in(dir, d)) && noLinks && fileExists(aside) &&
        (readFile(aside) == dirs.at(d) || readFile(aside) == filtered.at(d)))
      continue;
    if (!fileExists(in(dir, d))) {
      problems << "\n  after the kill " << d << " is missing";
      continue;
    }
    const std::string bytes = readFile(in(dir, d));
    if (bytes != dirs.at(d) && bytes != filtered.at(d))
      problems << "\n  after the kill " << d << " holds " << describe(d, bytes);
  }
  return problems.str();
}

// The rerun must finish what the kill broke off: each file holds the filtered bytes, each has a
// backup, and nothing else is left in either folder. A leftover .dirweed-old file therefore shows
// up as a stray.
std::string SweepScene::problemsAfterRerun(const std::string& dir, const std::string& tmp,
                                           const RunResult& rerun) const {
  std::ostringstream problems;
  if (rerun.exitStatus != 0)
    problems << "\n  the rerun ended with exit status " << rerun.exitStatus << ", signal "
             << rerun.signal << ":\n"
             << lastLines(rerun.err, 3);
  std::set<std::string> expected = {"REMOVE.LST", "DIRS.LST"};
  for (const std::string& d : dirFiles()) {
    const std::string backup = d + ".BAK";
    expected.insert(d);
    expected.insert(backup);
    if (!fileExists(in(dir, d))) {
      problems << "\n  after the rerun " << d << " is missing";
    } else {
      const std::string bytes = readFile(in(dir, d));
      if (bytes != filtered.at(d))
        problems << "\n  after the rerun " << d << " holds " << describe(d, bytes);
    }
    // A rerun after a rewrite that had completed backs up the filtered
    // file; either way the backup is a whole version.
    if (!fileExists(in(dir, backup))) {
      problems << "\n  after the rerun " << backup << " is missing";
    } else {
      const std::string bytes = readFile(in(dir, backup));
      if (bytes != dirs.at(d) && bytes != filtered.at(d))
        problems << "\n  after the rerun " << backup << " holds " << describe(d, bytes);
    }
  }
  for (const std::string& name : listFolder(dir))
    if (!expected.count(name)) problems << "\n  after the rerun a stray " << name << " is left";
  for (const std::string& name : listFolder(tmp))
    problems << "\n  after the rerun the temporary folder holds " << name;
  return problems.str();
}

// Trailing newlines are dropped first. For "a\nb\nc\n" and a count of 2, end is 4, start goes from
// 5 to 3 to 1, and the result is "b\nc". A text with fewer lines comes back whole, and one of
// newlines alone gives "". The count must be at least 1.
std::string lastLines(const std::string& text, int count) {
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = end + 1;
  for (int n = 0; n < count; ++n) {
    // Searching from start - 1 steps past the newline just found. At 0 that would wrap round to
    // the largest size_t and search the whole text again, hence the test.
    size_t nl = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
    if (nl == std::string::npos) return text.substr(0, end + 1);
    start = nl;
  }
  return text.substr(start + 1, end - start);
}

// Stricter than problemsAfterRerun: a backup must hold the filtered bytes, and the original there
// is a problem, because the undo swaps the two versions.
std::string SweepScene::problemsAfterUndo(const std::string& dir, const RunResult& rerun) const {
  std::ostringstream problems;
  if (rerun.exitStatus != 0)
    problems << "\n  the rerun ended with exit status " << rerun.exitStatus << ", signal "
             << rerun.signal << ":\n"
             << lastLines(rerun.err, 3);
  std::vector<std::string> expected = {"DIRS.LST", "REMOVE.LST"};
  for (const std::string& d : dirFiles()) {
    const std::string backup = d + ".BAK";
    // Pointers into the maps spare a copy of the long listing; the maps do not change during the
    // call.
    const std::pair<std::string, const std::string*> wanted[] = {{d, &dirs.at(d)},
                                                                 {backup, &filtered.at(d)}};
    for (const auto& file : wanted) {
      if (!fileExists(in(dir, file.first)))
        problems << "\n  after the undo " << file.first << " is missing";
      else if (readFile(in(dir, file.first)) != *file.second)
        problems << "\n  after the undo " << file.first << " holds "
                 << describe(d, readFile(in(dir, file.first)));
    }
    expected.push_back(d);
    expected.push_back(backup);
  }
  // The comparison below is by position, so it relies on listFolder giving its names in this same
  // sorted order. A missing name fails it as well as an extra one.
  std::sort(expected.begin(), expected.end());
  if (listFolder(dir) != expected)
    problems << "\n  after the undo the folder holds more than the files";
  return problems.str();
}
