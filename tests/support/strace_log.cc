/*
 * Picks the system calls out of an strace log line by line, and finds the programs such a run
 * needs. The log readers pass every line through callOf, and a line that starts no call has no
 * effect on their answer. countCalls and callSequence skip the same lines, so the total for a name
 * in one equals its highest nth in the other. Only withoutLeakCheck leaves something behind: it
 * changes this process's environment.
 */
#include "support/strace_log.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

struct CallLine {
  std::string name;  // "" when the line starts no call
  std::string rest;  // what follows the name's parenthesis
};

// The call a line of the log starts, after the process id strace -f puts
// first ("[pid N] " on the terminal, "N " in a file).
CallLine callOf(const std::string& line) {
  size_t i = 0;
  if (line.compare(0, 5, "[pid ") == 0) {
    size_t close = line.find("] ");
    if (close == std::string::npos) return {};
    i = close + 2;
  } else {
    while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) ++i;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  const size_t start = i;
  while (i < line.size() && (islower(static_cast<unsigned char>(line[i])) ||
                             isdigit(static_cast<unsigned char>(line[i])) || line[i] == '_'))
    ++i;
  // A resumed call ("<... read resumed>"), a signal or an exit line has no name character here, so
  // i is still at start and the line gives no call.
  if (i == start || i >= line.size() || line[i] != '(') return {};
  if (!islower(static_cast<unsigned char>(line[start]))) return {};
  return {line.substr(start, i - start), line.substr(i + 1)};
}

// The handle number a piece of the log starts with ("5</path>, ..."), or -1.
int handleAt(const std::string& text, size_t at) {
  if (at >= text.size() || !isdigit(static_cast<unsigned char>(text[at]))) return -1;
  return atoi(text.c_str() + at);
}

}  // namespace

namespace {

std::string findIn(const std::string& folders, const std::string& name) {
  std::istringstream dirs(folders);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty piece between colons means the current folder, as in a shell. An empty or unset
    // PATH has no pieces at all, so nothing is tried.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

std::string findProgram(const std::string& name) {
  const char* path = getenv("PATH");
  const std::string found = findIn(path ? path : "", name);
  return found.empty() ? findIn("/usr/sbin:/sbin", name) : found;
}

std::string findStrace() {
  const char* path = getenv("PATH");
  return findIn(path ? path : "", "strace");
}

std::map<std::string, int> countCalls(const std::string& log) {
  std::map<std::string, int> counts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const CallLine call = callOf(line);
    if (call.name.empty() || call.name.compare(0, 8, "syscall_") == 0) continue;
    ++counts[call.name];
  }
  return counts;
}

std::vector<TracedCall> callSequence(const std::string& log) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> counts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const CallLine call = callOf(line);
    if (call.name.empty() || call.name.compare(0, 8, "syscall_") == 0) continue;
    calls.push_back({call.name, ++counts[call.name], line});
  }
  return calls;
}

bool changesFiles(const TracedCall& call) {
  static const std::set<std::string> kChanging = {
      "write",           "pwrite64",     "writev",      "pwritev",      "pwritev2",
      "copy_file_range", "sendfile",     "splice",      "ftruncate",    "truncate",
      "fallocate",       "fchown",       "fchownat",    "chown",        "lchown",
      "fchmod",          "fchmodat",     "chmod",       "fsetxattr",    "setxattr",
      "lsetxattr",       "fremovexattr", "removexattr", "lremovexattr", "rename",
      "renameat",        "renameat2",    "link",        "linkat",       "unlink",
      "unlinkat",        "rmdir",        "mkdir",       "mkdirat",      "symlink",
      "symlinkat",       "creat",        "fsync",       "fdatasync",    "sync_file_range",
      "syncfs",          "sync",         "exit_group"};
  // An open is judged by its flags: O_RDONLY alone changes nothing, while O_WRONLY|O_CREAT may
  // make a file.
  if (call.name == "open" || call.name == "openat" || call.name == "openat2")
    return call.line.find("O_CREAT") != std::string::npos ||
           call.line.find("O_TMPFILE") != std::string::npos ||
           call.line.find("O_TRUNC") != std::string::npos;
  if (!kChanging.count(call.name)) return false;
  if (call.name == "write") {
    // "write(1<...>, ..." or "write(2, ...": the standard streams.
    const size_t open = call.line.find("write(");
    // In "write(1<" the handle is at open + 6 and what ends it at open + 7. Both are needed:
    // "write(12<" has '2' in the second place, so handle 12 still counts. The name and the line
    // must belong together, as callSequence fills them, for the find to succeed.
    const char fd = call.line[open + 6];
    const char after = call.line[open + 7];
    if ((fd == '1' || fd == '2') && (after == '<' || after == ',')) return false;
  }
  return true;
}

int mostReadsOf(const std::string& log, const std::string& name) {
  // The handles open on the file, with the reads made on each so far.
  std::map<int, int> reads;
  int most = 0;
  // The slash and the '>' hold the last name in whole: for A.LST, "5</tmp/A.LST>" matches and
  // "5</tmp/BA.LST>" does not.
  const std::string opened = "/" + name + ">";
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const CallLine call = callOf(line);
    if (call.name == "open" || call.name == "openat" || call.name == "openat2") {
      // "... = 5</folder/NAME>"
      const size_t result = call.rest.rfind(") = ");
      // The search runs from the end because a file name may itself hold ") = ". An open with no
      // result on its line is passed over.
      if (result == std::string::npos) continue;
      const std::string value = call.rest.substr(result + 4);
      const int fd = handleAt(value, 0);
      if (fd >= 0 && value.size() > opened.size() &&
          value.compare(value.size() - opened.size(), opened.size(), opened) == 0)
        reads[fd] = 0;
    } else if (call.name == "read") {
      // "5</folder/NAME>, "..."..., 278527) = 63972"
      const size_t result = call.rest.rfind(") = ");
      // A result of 0 is the end of the file and -1 an error, so neither counts.
      const bool brought = result != std::string::npos && atol(call.rest.c_str() + result + 4) > 0;
      auto handle = reads.find(handleAt(call.rest, 0));
      if (brought && handle != reads.end() && ++handle->second > most) most = handle->second;
    } else if (call.name == "close") {
      // The kernel hands a closed number out again, so its count must go here, or a later open of
      // another file would add its reads to this one. The highest count lives on in most.
      reads.erase(handleAt(call.rest, 0));
    }
  }
  return most;
}

void withoutLeakCheck() {
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string options = asan && *asan ? std::string(asan) + ":" : "";
  // detect_leaks=0 goes last because a later option overrides an earlier one: "verbosity=1"
  // becomes "verbosity=1:detect_leaks=0".
  setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
}
