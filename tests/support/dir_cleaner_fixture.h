// What the DIR-file cleaner's tests share: a small DIR file before and
// after, a lookup of one name, and a cleaner at work on a host of the
// test's choosing, with what its reporter says kept.
#ifndef DIRWEED_SUPPORT_DIR_CLEANER_FIXTURE_H_
#define DIRWEED_SUPPORT_DIR_CLEANER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dirfile/dir_cleaner.h"
#include "dirfile/rewrite_log.h"
#include "names/name_lookup.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "support/host_files.h"
#include "support/scratch.h"
#include "support/test_context.h"
#include "text/checksum.h"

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

// DIR1 on the disk, and its download folder FILES: KEEP.ZIP and LAST.ARJ
// are there, in other cases than their entries', and GONE.ZIP is missing.
// No Ctrl-Z at the end: an upload appended is a line of its own.
struct AreaOnDisk {
  ScratchDir dir;
  std::string dirFile = dir / "DIR1";
  std::string folder = dir / "FILES";
  AreaOnDisk() {
    writeFile(dirFile, kKept + kGone + kLast);
    makeFolder(folder);
    writeFile(folder + "/keep.zip", "data");
    writeFile(folder + "/Last.Arj", "data");
  }
};

// Holds one name and answers for it; the cleaner only needs the interface.
class OneName : public NameLookup {
 public:
  Lookup find(const EntryName& name) override {
    return std::string(name.text) == "GONE.ZIP" ? Lookup::kListed : Lookup::kNotListed;
  }
  bool takeLookupFailure() override { return false; }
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
  Status intent(const RewriteNames&, const char*, const FileInfo& old, bool named) override {
    known_.olds[{old.device, old.inode}];
    known_.latestNew = KnownFiles::Unsettled{named, false};
    return Status::ok();
  }
  Status made(const FileInfo& made) override {
    known_.news[{made.device, made.inode}];
    known_.latestNew.identified = true;
    return Status::ok();
  }
  // Forgets nothing but that the attempt was under way.
  Status ended() override {
    known_.latestNew.pending = false;
    return Status::ok();
  }
  Status knownFiles(const RewriteNames&, KnownFiles* known) override {
    *known = known_;
    return Status::ok();
  }
  Status cleared(const RewriteNames&) override {
    ++clearedCount;
    return Status::ok();
  }
  void removed(const char*) override {}
  Status newFile(const FileInfo& made, uint64_t madeSum, const FileInfo& old,
                 uint64_t oldSum) override {
    known_.news[{made.device, made.inode}].bytes.push_back(
        {static_cast<uint64_t>(made.size), madeSum});
    known_.olds[{old.device, old.inode}].bytes.push_back({static_cast<uint64_t>(old.size), oldSum});
    known_.latestNew.pending = false;
    return Status::ok();
  }
  Status done(const FileInfo&, uint64_t, const FileInfo&, uint64_t) override {
    return Status::ok();
  }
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
  // Whether the reporter counted a failure during the call.
  bool failed = false;
};

// A cleaner at work for one run: a context over `platform` (the real host
// by default), whose reporter's output is kept, and the cleaner made with
// it, which remembers what it did from one DIR file to the next.
class CleanerRun {
 public:
  CleanerRun(Platform& platform, NameLookup& set, const CleanerOptions& options = CleanerOptions())
      : tc_(platform), cleaner_(tc_.ctx(), set, options) {}
  explicit CleanerRun(NameLookup& set, const CleanerOptions& options = CleanerOptions())
      : CleanerRun(realHost(), set, options) {}

  // Hands `path` to the cleaner; what was said is only what this call said.
  Outcome process(const std::string& path) {
    tc_.clearOutput();
    const uint64_t failures = tc_.reporter().failures();
    Outcome run;
    run.done = cleaner_.processDirFile(path.c_str());
    run.out = tc_.out();
    run.err = tc_.err();
    run.failed = tc_.reporter().failures() > failures;
    return run;
  }

  Reporter& reporter() { return tc_.reporter(); }
  DirCleaner& cleaner() { return cleaner_; }

 private:
  TestContext tc_;
  DirCleaner cleaner_;
};

// One DIR file handed to a cleaner of its own, on the real host.
inline Outcome process(NameLookup& set, const std::string& path,
                       const CleanerOptions& options = CleanerOptions()) {
  return CleanerRun(set, options).process(path);
}

// The same, through `platform`.
inline Outcome processWith(Platform& platform, NameLookup& set, const std::string& path,
                           const CleanerOptions& options = CleanerOptions()) {
  return CleanerRun(platform, set, options).process(path);
}

inline std::string processing(const std::string& path) { return "Processing " + path + "\n"; }

inline void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace cleaner_fixture

#endif  // DIRWEED_SUPPORT_DIR_CLEANER_FIXTURE_H_
