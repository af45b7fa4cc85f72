// The journal is used only where no one but its user may change it: its
// owner and mode, its lock file's, and those of every folder above them,
// on the memory host (owner 0 is the user who runs the test).
#include "app/journal_trust.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/journal.h"
#include "platform/platform.h"
#include "support/memory_platform.h"

namespace {

// Another user than the one who runs the test, named so in messages.
const uint32_t kOtherUser = hostUserId() == 1001 ? 1002 : 1001;
const std::string kOwnedByOther = "owned by user " + std::to_string(kOtherUser);

struct Case {
  const char* what;
  std::function<void(MemoryPlatform&)> setUp;
  // Empty when the journal is used; else what the refusal says.
  std::vector<std::string> said;
};

// The journal /srv/pcb/state/journal, its folders made as a sysop would.
void scene(MemoryPlatform& host) {
  host.makeFolders("/srv/pcb/state");
  host.setMode("/srv", 0755);
  host.setMode("/srv/pcb", 0755);
  host.writeFile("/srv/pcb/state/journal", encodeJournalRecord({kJournalHeaderType, "-", {"1"}}));
  host.writeFile("/srv/pcb/state/journal.lock", "");
}

TEST(JournalTrust, OnlyAJournalNoOneElseMayChangeIsUsed) {
  const std::vector<Case> cases = {
      {"as made: 0600 files in 0700 and 0755 folders", [](MemoryPlatform&) {}, {}},
      {"a sticky folder anyone may write, above it",
       [](MemoryPlatform& h) { h.setMode("/srv", 01777); },
       {}},
      {"its own folder sticky and open to all",
       [](MemoryPlatform& h) { h.setMode("/srv/pcb/state", 01777); },
       {}},
      {"the journal writable by its group",
       [](MemoryPlatform& h) { h.setMode("/srv/pcb/state/journal", 0620); },
       {"/srv/pcb/state/journal: not used as the journal", "its group",
        "chmod go-w /srv/pcb/state/journal"}},
      {"the journal writable by others",
       [](MemoryPlatform& h) { h.setMode("/srv/pcb/state/journal", 0602); },
       {"may be written by others", "chmod go-w /srv/pcb/state/journal"}},
      {"the journal another user's",
       [](MemoryPlatform& h) { h.setOwner("/srv/pcb/state/journal", kOtherUser); },
       {"/srv/pcb/state/journal: not used as the journal", kOwnedByOther,
        "run dirweed as its owner"}},
      {"the journal another user's, in a sticky folder",
       [](MemoryPlatform& h) {
         h.setMode("/srv/pcb/state", 01777);
         h.setOwner("/srv/pcb/state/journal", kOtherUser);
       },
       {kOwnedByOther}},
      {"the lock file another user's",
       [](MemoryPlatform& h) { h.setOwner("/srv/pcb/state/journal.lock", kOtherUser); },
       {"/srv/pcb/state/journal.lock: not used as the journal's lock file", kOwnedByOther}},
      {"the lock file writable by others",
       [](MemoryPlatform& h) { h.setMode("/srv/pcb/state/journal.lock", 0666); },
       {"journal.lock", "chmod go-w /srv/pcb/state/journal.lock"}},
      {"its folder writable by its group",
       [](MemoryPlatform& h) { h.setMode("/srv/pcb/state", 0770); },
       {"the folder /srv/pcb/state may be written by its group", "chmod go-w /srv/pcb/state"}},
      {"a folder above it writable by all, not sticky",
       [](MemoryPlatform& h) { h.setMode("/srv", 0777); },
       {"/srv/pcb/state/journal: not used as the journal",
        "the folder /srv may be written by its group and others", "chmod go-w /srv"}},
      {"a folder above it the board user's (as in /srv/pcb)",
       [](MemoryPlatform& h) { h.setOwner("/srv/pcb", kOtherUser); },
       {"the folder /srv/pcb is " + kOwnedByOther, "run dirweed as that user"}},
      {"the root another user's",
       [](MemoryPlatform& h) { h.setOwner("/", kOtherUser); },
       {"the folder / is " + kOwnedByOther}},
  };
  for (const Case& c : cases) {
    for (bool reading : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reading ? ", read by a dry run" : ""));
      MemoryPlatform host;
      scene(host);
      c.setUp(host);
      const std::string before = *host.readFile("/srv/pcb/state/journal");
      Journal journal(host);
      const bool used = reading ? journal.useForReading("/srv/pcb/state/journal")
                                : journal.open("/srv/pcb/state/journal");
      // A dry run reads no lock file.
      const bool lockCase = std::string(c.what).find("lock file") != std::string::npos;
      if (c.said.empty() || (reading && lockCase)) {
        EXPECT_TRUE(used) << journal.problem();
        EXPECT_EQ(journal.problem(), "");
        continue;
      }
      EXPECT_FALSE(used);
      EXPECT_FALSE(journal.isOpen());
      for (const std::string& part : c.said)
        EXPECT_NE(journal.problem().find(part), std::string::npos)
            << "wants \"" << part << "\" in: " << journal.problem();
      EXPECT_EQ(*host.readFile("/srv/pcb/state/journal"), before);
    }
  }
}

TEST(JournalTrust, AJournalThatIsNotThereIsMadeInPrivateFoldersOrRefusedInOpenOnes) {
  MemoryPlatform host;
  host.makeFolders("/srv");
  host.setMode("/srv", 0777);
  Journal journal(host);
  EXPECT_FALSE(journal.open("/srv/state/journal"));
  EXPECT_NE(journal.problem().find("the folder /srv may be written"), std::string::npos)
      << journal.problem();
  EXPECT_FALSE(host.exists("/srv/state/journal"));
  EXPECT_FALSE(host.exists("/srv/state/journal.lock"));

  host.setMode("/srv", 0755);
  ASSERT_TRUE(journal.open("/srv/state/journal")) << journal.problem();
  FileInfo info;
  ASSERT_TRUE(host.pathInfo("/srv/state", false, &info));
  EXPECT_EQ(info.mode, 0700u) << "a folder it makes is its user's alone";
}

// The memory host's paths are POSIX paths; the path of the journal a link
// leads to is joined as the host joins them, which on Windows is not one.
#ifndef _WIN32
TEST(JournalTrust, TheFoldersAreThoseTheLinksLeadTo) {
  // /srv/pcb/journals is a link to a folder anyone may write.
  MemoryPlatform host;
  host.makeFolders("/srv/pcb");
  host.setMode("/srv", 0755);
  host.setMode("/srv/pcb", 0755);
  host.makeFolders("/open/journals");
  host.setMode("/open", 0777);
  host.makeLink("/open/journals", "/srv/pcb/journals");
  Journal journal(host);
  EXPECT_FALSE(journal.open("/srv/pcb/journals/journal"));
  EXPECT_NE(journal.problem().find("the folder /open may be written"), std::string::npos)
      << journal.problem();
}
#endif

}  // namespace
