#include "dirfile/missing_entries.h"
#include "dirfile/rewrite_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dir_cleaner_fixture.h"
#include "support/host_files.h"
#include "support/scratch.h"
#include "support/texts.h"

namespace {

using namespace cleaner_fixture;

// Lists LAST.ARJ for removal; the first `times` times it is asked about
// KEEP.ZIP, the board takes an upload meanwhile: the file lands in the
// download folder, then its entry is appended to the DIR file.
class UploadWhileReading : public NameLookup {
 public:
  UploadWhileReading(std::string dirFile, std::string folder, int times)
      : dirFile_(std::move(dirFile)), folder_(std::move(folder)), left_(times) {}
  Lookup find(const EntryName& name) override {
    if (left_ > 0 && std::string(name.text) == "KEEP.ZIP") {
      --left_;
      writeFile(folder_ + "/upload.zip", "data");
      append(dirFile_, kUpload);
    }
    return std::string(name.text) == "LAST.ARJ" ? Lookup::kListed : Lookup::kNotListed;
  }
  bool takeLookupFailure() override { return false; }

 private:
  std::string dirFile_;
  std::string folder_;
  int left_;
};

// A DIR file read again because an upload came meanwhile: its missing
// entry is said once, and the upload, whose file came after the folder was
// first listed, is not taken for a missing one.
TEST(MissingEntries, AnUploadDuringTheWalkIsNeverTakenForAMissingFile) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "said");
    AreaOnDisk scene;
    UploadWhileReading board(scene.dirFile, scene.folder, 1);
    TestContext tc;
    MissingEntries::Settings settings;
    settings.remove = remove;
    settings.maxPercent = 50;
    // The cleaner asks `missing`, which stands in front of the board's set.
    EventReporter said(tc.reporter());
    MissingEntries missing({tc.ctx().platform, said}, board, settings);
    CleanerOptions options;
    options.beforeWalk = [&](const char* shown, File& dir) {
      return missing.beforeWalk(shown, dir);
    };
    DirCleaner cleaner(tc.ctx(), missing, options);
    missing.startArea({{scene.folder, scene.folder}});
    EXPECT_TRUE(cleaner.processDirFile(scene.dirFile.c_str())) << tc.err();
    // The premise: the DIR file was read twice, the upload between.
    ASSERT_EQ(countOf(tc.err(), "changed while it was read; reading it again"), 1u) << tc.err();
    // Each walk announces what it removes; the missing entry is said once.
    const std::string walk = remove ? "Removing GONE.ZIP\nRemoving LAST.ARJ\n"
                                    : "Removing LAST.ARJ\n";
    EXPECT_EQ(tc.out(),
              processing(scene.dirFile) + (remove ? "" : "Missing GONE.ZIP\n") + walk + walk);
    EXPECT_EQ(missing.missing(), 1u);
    EXPECT_EQ(readFile(scene.dirFile), remove ? kKept + kUpload : kKept + kGone + kUpload);
  }
}

}  // namespace
