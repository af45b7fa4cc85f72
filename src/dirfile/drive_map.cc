#include "dirfile/drive_map.h"

#include <cerrno>
#include <string.h>

#include <algorithm>
#include <vector>

#include "names/entry_name.h"
#include "platform/host_path.h"
#include "platform/platform.h"
#include "report/shown_text.h"

namespace {

// Only ASCII letters are drives; the locale has no say.
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A separator of the host's own ends a folder already; else "/", which
// every host takes, joins.
std::string joined(const std::string& folder, const std::string& name) {
  return isHostSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

// The components of what follows the drive, with empty ones and "." left
// out and each ".." taking away the one before it. A ".." at the drive's
// root stays there, so no path leaves the mapped folder. DOS would read a
// path without a separator after the colon (C:PCB\DIR1) from the drive's
// current directory; the host has none for the board, so such a path is
// read from the drive's root like C:\PCB\DIR1.
std::vector<std::string> componentsBelowRoot(const std::string& rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// `folder` as messages and the paths below it show it: no doubled
// separator, no "." component and no separator at the end ("./c//" is
// "c"). Roots stay roots; so does the \\ that starts \\server\share.
std::string tidyFolder(const std::string& folder) {
  const bool unc = startsWithShareRoot(folder);
  std::string tidy = unc ? folder.substr(0, 2) : "";
  for (size_t i = tidy.size(); i < folder.size();) {
    const char c = folder[i];
    const bool componentStart = tidy.empty() || isHostSeparator(tidy.back());
    // A separator after another, or after a "." left out at the start
    // (".//c" is "c", not "/c").
    if (isHostSeparator(c) && (tidy.empty() ? i > 0 : isHostSeparator(tidy.back()))) {
      ++i;
    } else if (c == '.' && componentStart &&
               (i + 1 == folder.size() || isHostSeparator(folder[i + 1]))) {
      i += 2;
    } else {
      tidy += c;
      ++i;
    }
  }
  // C:\ is a root; C: alone is not the same folder.
  const bool driveRoot = tidy.size() == 3 && tidy[1] == ':';
  while (tidy.size() > (unc ? 2u : 1u) && isHostSeparator(tidy.back()) && !driveRoot)
    tidy.pop_back();
  return tidy.empty() ? "." : tidy;
}

// "A" and "B", or "A", "B" and "C": the names quoted, in sorted order, as
// the folder's listing spells them.
std::string quotedList(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "\"" + shownName(names[i]) + "\"";
  }
  return text;
}

enum class Lookup { kFound, kMissing, kFailed };

// Finds `wanted` in `folder`: the exact name when anything has it, else the
// one name that equals it ignoring case. kMissing when neither is there, or
// when the exact name cannot be queried for another reason (the folder is
// no folder, or may not be searched): the path is then opened as written,
// and that open reports the same error for the path as listed.
Lookup findName(Platform& platform, const std::string& folder, const std::string& wanted,
                const char* shown, std::string* name, PathProblem* problem) {
  FileInfo info;
  Presence exact = presenceOf(platform, joined(folder, wanted).c_str(), &info);
  if (exact == Presence::kPresent) {
    *name = wanted;
    return Lookup::kFound;
  }
  if (exact == Presence::kUnknown) return Lookup::kMissing;

  std::vector<std::string> names;
  const Status listed = platform.listFolder(folder.c_str(), &names);
  if (!listed) {
    // A folder that is not there (the mapped folder itself may be missing)
    // holds no name of any case.
    if (listed.is(ENOENT) || listed.is(ENOTDIR)) return Lookup::kMissing;
    problem->text = std::string(shown) + ": cannot look for \"" + wanted + "\" in " +
                    shownName(folder) + ": " + listed.error().text();
    return Lookup::kFailed;
  }
  std::vector<std::string> matches;
  for (const std::string& candidate : names)
    if (candidate.size() == wanted.size() &&
        compareIgnoringCase(candidate.c_str(), wanted.c_str()) == 0)
      matches.push_back(candidate);
  if (matches.empty()) return Lookup::kMissing;
  if (matches.size() > 1) {
    const bool two = matches.size() == 2;
    problem->text = std::string(shown) + ": " + (two ? "both " : "") + quotedList(matches) +
                    " in " + shownName(folder) + " " + (two ? "" : "all ") + "match \"" + wanted +
                    "\"; write the name in its exact case";
    return Lookup::kFailed;
  }
  *name = matches.front();
  return Lookup::kFound;
}

}  // namespace

bool hasDosDrive(const std::string& path) {
  return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':';
}

bool DriveMap::add(const std::string& mapping, std::string* problem) {
  if (!hasDosDrive(mapping)) {
    *problem = "a mapping starts with one drive letter and a colon, as in C:=/srv/pcb";
    return false;
  }
  if (mapping.size() < 3 || mapping[2] != '=') {
    *problem = "the drive is to be followed by '=' and a folder, as in C:=/srv/pcb";
    return false;
  }
  if (mapping.size() == 3) {
    *problem = "no folder after '='";
    return false;
  }
  const char letter = upperAscii(mapping[0]);
  auto earlier = folders_.find(letter);
  if (earlier != folders_.end()) {
    *problem = std::string("drive ") + letter + ": is mapped already, to " + earlier->second;
    return false;
  }
  folders_.emplace(letter, tidyFolder(mapping.substr(3)));
  return true;
}

bool DriveMap::resolve(const std::string& path, const char* shown, std::string* hostPath,
                       PathProblem* problem) const {
  if (folders_.empty() || !hasDosDrive(path)) {
    *hostPath = path;
    return true;
  }
  const char letter = upperAscii(path[0]);
  auto mapped = folders_.find(letter);
  if (mapped == folders_.end()) {
    problem->text = std::string(shown) + ": drive " + letter +
                    ": is not mapped (map it with --drive " + letter + ":=FOLDER)";
    return false;
  }

  const std::vector<std::string> parts = componentsBelowRoot(path.substr(2));
  std::string result = mapped->second;
  size_t next = 0;
  for (; next < parts.size(); ++next) {
    std::string name;
    Lookup found = findName(platform_, result, parts[next], shown, &name, problem);
    if (found == Lookup::kFailed) return false;
    if (found == Lookup::kMissing) break;
    result = joined(result, name);
  }
  // Below a missing component nothing can be found; the rest stays as the
  // list wrote it.
  for (; next < parts.size(); ++next) result = joined(result, parts[next]);
  *hostPath = result;
  return true;
}

bool DriveMap::reachable(const std::string& path, const char* shown, const std::string& hostPath,
                         PathProblem* problem) const {
  if (!hasDosDrive(path)) return true;
  auto mapped = folders_.find(upperAscii(path[0]));
  if (mapped == folders_.end()) return true;
  FileInfo info;
  const Status looked = platform_.pathInfo(hostPath.c_str(), false, &info);
  if (looked) return true;
  const int error = looked.code();
  // A missing folder fails each path on its drive, not the run: the sysop
  // may map every drive the board has while a run lists only some.
  if (presenceOf(platform_, mapped->second.c_str(), &info) == Presence::kAbsent) {
    problem->text = std::string(shown) + ": drive " + mapped->first + ": is mapped to " +
                    shownName(mapped->second) + ", which does not exist";
    return false;
  }
  problem->what = std::string(shown) + " (" + shownName(hostPath) + ")";
  problem->error = error;
  return false;
}
