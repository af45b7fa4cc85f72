// The dead-entry search in bounded memory: an area of 100,000 entries with
// a download folder of 100,000 files takes no more than twice the memory
// of an area of 100, whether the missing entries are only said or removed,
// with the orphans said after the run. The folder's names are kept in a
// name store on the run's temporary storage, not in memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/measured_run.h"
#include "support/run_binary.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

// Entries whose file is gone and files no entry lists, five of each, so
// that the folder holds exactly as many files as the DIR file entries.
const int kGone = 5;
const char* const kOrphans[] = {"ORPHAN1.ZIP", "orphan2.zip", "Orphan3.Arj", "ORPHAN4.TXT",
                                "orphan5.exe"};
const int kOrphanCount = sizeof kOrphans / sizeof kOrphans[0];

std::string entryName(int number) {
  char name[16];
  snprintf(name, sizeof name, "F%07d.ZIP", number);
  return name;
}

// The file of entry `number` as it is spelt on disk: most in upper case,
// some in lower case, some mixed.
std::string diskName(int number) {
  std::string name = entryName(number);
  if (number % 4 == 1) {
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  } else if (number % 4 == 2) {
    for (size_t i = 0; i < name.size(); i += 2)
      name[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

void touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

// The entries in a folder, "." and ".." aside, counted without holding
// their names: this process stays small, and so does the child it forks.
long folderEntries(const std::string& path) {
  DIR* folder = opendir(path.c_str());
  if (!folder) return -1;
  long count = 0;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(folder);
  return count;
}

// The anonymous resident memory of this process now, in KiB (-1 when
// unknown): what a fork copies into the child's count. The pages of the
// program and its libraries are mapped anew by the exec and are not.
long anonymousKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (startsWith(line, "RssAnon:")) return std::stol(line.substr(8));
  return -1;
}

// The lines of a DIR file that are a file's entry (a name, then a size),
// read line by line.
long fileEntries(const std::string& path) {
  std::ifstream dirFile(path, std::ios::binary);
  long count = 0;
  std::string line;
  while (std::getline(dirFile, line))
    if (line.size() > 21 && line[0] == 'F' && line.compare(8, 5, ".ZIP ") == 0 &&
        isdigit(static_cast<unsigned char>(line[20])))
      ++count;
  return count;
}

// An area of `entries` entries, each with a description line, in DIR1,
// and its download folder FILES: the files of all entries but kGone of
// them, spread over the area, and the orphans.
class Area {
 public:
  explicit Area(int entries) : entries_(entries) {
    writeFile(dir_ / "REMOVE.LST", "");
    writeFile(dir_ / "DIRS.LST", "DIR1\r\n");
    makeFolder();
    writeDirFile();
  }

  const ScratchDir& dir() const { return dir_; }
  int entries() const { return entries_; }
  // The gone entries in the order the DIR file lists them.
  const std::vector<std::string>& gone() const { return gone_; }

  // Puts the DIR file back as it was made.
  void restore() const { writeFile(dir_ / "DIR1", readFile(dir_ / "DIR1.ORIG")); }

 private:
  bool isGone(int number) const {
    const int stride = entries_ / kGone;
    return (number - 1) % stride == stride / 2;
  }

  void makeFolder() {
    ASSERT_EQ(mkdir((dir_ / "FILES").c_str(), 0755), 0);
    for (int number = 1; number <= entries_; ++number) {
      if (isGone(number)) {
        gone_.push_back(entryName(number));
        continue;
      }
      touch(dir_ / ("FILES/" + diskName(number)));
    }
    for (const char* orphan : kOrphans) touch(dir_ / (std::string("FILES/") + orphan));
  }

  void writeDirFile() {
    FILE* out = fopen((dir_ / "DIR1.ORIG").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("=====[ The CD's archives ]=====\r\n\r\n", out);
    for (int number = 1; number <= entries_; ++number)
      fprintf(out, "%-12s %8d  01-02-94  Archive number %d\r\n%31s| uploaded by the sysop\r\n",
              entryName(number).c_str(), 1000 + number, number, "");
    fputs("\x1a", out);
    ASSERT_EQ(fclose(out), 0);
    restore();
  }

  ScratchDir dir_;
  const int entries_;
  std::vector<std::string> gone_;
};

std::vector<std::string> linesStartingWith(const std::string& out, const std::string& head) {
  std::vector<std::string> found;
  for (const std::string& line : lines(out))
    if (startsWith(line, head)) found.push_back(line);
  return found;
}

std::vector<std::string> prefixed(const std::string& head, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& name : names) found.push_back(head + name);
  return found;
}

std::vector<std::string> orphanLines() {
  std::vector<std::string> expected;
  for (const char* orphan : kOrphans) expected.push_back(std::string("Orphan FILES/") + orphan);
  std::sort(expected.begin(), expected.end());
  return expected;
}

struct Mode {
  const char* what;
  std::vector<std::string> options;
  const char* said;  // the head of the line said for each gone entry
};

const Mode kModes[] = {
    {"said", {"--missing"}, "Missing "},
    {"removed", {"--remove-missing", "--max-missing", "10"}, "Removing "},
};

std::vector<std::string> argsOf(const Mode& mode) {
  std::vector<std::string> args = mode.options;
  for (const char* word : {"--orphans", "--files", "FILES", "REMOVE.LST", "DIRS.LST"})
    args.push_back(word);
  return args;
}

// Checks what a run of `mode` on `area` says and leaves, then runs it again
// from the same DIR file, measured; the peak resident memory in KiB.
long measuredPeak(const Area& area, const Mode& mode) {
  SCOPED_TRACE(std::to_string(area.entries()) + " entries, " + mode.what);
  area.restore();
  RunResult r = runIn(area.dir(), argsOf(mode));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(linesStartingWith(r.out, mode.said), prefixed(mode.said, area.gone()));
  EXPECT_EQ(linesStartingWith(r.out, "Orphan "), orphanLines());
  const bool removed = mode.options[0] == std::string("--remove-missing");
  EXPECT_EQ(fileEntries(area.dir() / "DIR1"), area.entries() - (removed ? kGone : 0));

  area.restore();
  const long own = anonymousKib();
  MeasuredRun run = runMeasured(area.dir().path(), argsOf(mode), area.dir() / "state");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(fileEntries(area.dir() / "DIR1"), area.entries() - (removed ? kGone : 0));
  // The child's peak counts the anonymous pages the fork copied from this
  // process: they must be well under what the child takes, or they would
  // hide its growth.
  EXPECT_GT(own, 0);
  EXPECT_LT(own, run.peakKib / 2) << "this process's anonymous resident memory, KiB";
  return run.peakKib;
}

TEST(MissingMemory, AThousandfoldAreaTakesAtMostTwiceTheMemoryOfASmallOne) {
  const std::string why = instrumented();
  if (!why.empty()) GTEST_SKIP() << "memory is not measured in a binary " << why;
  const Area small(100);
  const Area big(100000);
  // The premises: the big folder and DIR file really hold 100,000 each,
  // and both areas have entries gone and files no entry lists.
  for (const Area* area : {&small, &big}) {
    ASSERT_EQ(static_cast<int>(area->gone().size()), kGone);
    ASSERT_EQ(folderEntries(area->dir() / "FILES"), area->entries());
    ASSERT_EQ(fileEntries(area->dir() / "DIR1"), area->entries());
  }
  ASSERT_EQ(folderEntries(big.dir() / "FILES"), 100000);
  ASSERT_EQ(fileEntries(big.dir() / "DIR1"), 100000);
  ASSERT_EQ(kOrphanCount, kGone);

  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.what);
    const long smallPeak = measuredPeak(small, mode);
    const long bigPeak = measuredPeak(big, mode);
    ASSERT_GT(smallPeak, 0);
    ASSERT_GT(bigPeak, 0);
    EXPECT_LE(bigPeak, 2 * smallPeak)
        << "peak resident memory, KiB: " << bigPeak << " for 100,000 entries and files, "
        << smallPeak << " for 100";
  }
}

}  // namespace
