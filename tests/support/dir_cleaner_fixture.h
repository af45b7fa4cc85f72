// What the DIR-file cleaner's tests share: a small DIR file before and
// after, a remove set of one name, and a run of the cleaner with its
// standard output and error captured.
#ifndef DIRWEED_SUPPORT_DIR_CLEANER_FIXTURE_H_
#define DIRWEED_SUPPORT_DIR_CLEANER_FIXTURE_H_

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "report/reporter.h"
#include "text/checksum.h"
#include "dirfile/dir_cleaner.h"
#include "dirfile/rewrite_log.h"
#include "platform/platform.h"
#include "names/remove_set.h"
#include "support/fault_platform.h"

namespace cleaner_fixture {

const char kUnexpected[] = "Unexpected condition: no EOL and not at EOF.\n";

const std::string kKept = "KEEP.ZIP     1234  01-01-92  A file that stays\r\n"
                          "                             | its description\r\n";
const std::string kGone = "GONE.ZIP    52341  02-03-93  A file to remove\r\n"
                          "                             | its description\r\n";
const std::string kLast = "LAST.ARJ      999  03-04-94  Another that stays\r\n";
const std::string kDir = kKept + kGone + kLast + "\x1a";
const std::string kCleaned = kKept + kLast + "\x1a";
const std::string kUpload = "UPLOAD.ZIP   4242  12-22-26  A fresh upload\r\n";

// Holds one name and answers for it; the cleaner only needs the interface.
class OneName : public RemoveSet {
 public:
  bool contains(const EntryName& name) override { return std::string(name.text) == "GONE.ZIP"; }
};

// A journal in memory that knows what interrupted runs left: the files at
// the paths it was given, as they are when it is made, and every file the
// attempts it records read or made (it never forgets one, as if each run
// were killed).
class KnownLeftovers : public RewriteLog {
 public:
  KnownLeftovers(const std::vector<std::string>& olds, const std::vector<std::string>& news) {
    for (const std::string& path : olds) add(path, &known_.olds);
    for (const std::string& path : news) add(path, &known_.news);
  }
  bool intent(const RewriteNames&, const char*, const FileInfo& old, bool named) override {
    known_.olds[{old.device, old.inode}];
    if (named) known_.unrecordedNew = true;
    return true;
  }
  bool made(const FileInfo& made) override {
    known_.news[{made.device, made.inode}];
    return true;
  }
  bool knownFiles(const RewriteNames&, KnownFiles* known) override {
    *known = known_;
    return true;
  }
  bool cleared(const RewriteNames&) override {
    ++clearedCount;
    return true;
  }
  void removed(const char*) override {}
  bool newFile(const FileInfo& made, uint64_t madeSum, const FileInfo& old,
               uint64_t oldSum) override {
    known_.news[{made.device, made.inode}].bytes.push_back(
        {static_cast<uint64_t>(made.size), madeSum});
    known_.olds[{old.device, old.inode}].bytes.push_back(
        {static_cast<uint64_t>(old.size), oldSum});
    return true;
  }
  bool done(const FileInfo&, uint64_t, const FileInfo&, uint64_t) override { return true; }
  int clearedCount = 0;

 private:
  // The file at `path` as it is now, its bytes and all.
  static void add(const std::string& path, std::map<KnownFiles::Id, KnownFiles::Known>* ids) {
    FileInfo info;
    if (!realHost().pathInfo(path.c_str(), false, &info)) return;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Checksum sum;
    sum.add(bytes);
    (*ids)[{info.device, info.inode}].bytes.push_back({bytes.size(), sum.value()});
  }
  KnownFiles known_;
};

struct Outcome {
  bool done = false;
  std::string out;
  std::string err;
};

// Windows writes the standard streams in text mode; the texts compared
// here are the lines themselves.
inline std::string withoutCarriageReturns(std::string text) {
#ifdef _WIN32
  std::string lines;
  for (char c : text)
    if (c != '\r') lines += c;
  return lines;
#else
  return text;
#endif
}

inline Outcome process(DirCleaner& cleaner, const std::string& path) {
  Outcome run;
  resetFailures();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.done = cleaner.processDirFile(path.c_str());
  run.err = withoutCarriageReturns(testing::internal::GetCapturedStderr());
  run.out = withoutCarriageReturns(testing::internal::GetCapturedStdout());
  return run;
}

inline Outcome processWith(FaultPlatform& platform, DirCleaner& cleaner, const std::string& path) {
  setHost(&platform);
  Outcome run = process(cleaner, path);
  setHost(nullptr);
  return run;
}

inline std::string processing(const std::string& path) { return "Processing " + path + "\n"; }

inline void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace cleaner_fixture

#endif  // DIRWEED_SUPPORT_DIR_CLEANER_FIXTURE_H_
