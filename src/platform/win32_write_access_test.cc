// Who else may write a file or folder on Windows, as the journal's trust
// asks: an allow entry of the DACL for anyone but the user, SYSTEM,
// Administrators and TrustedInstaller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/scratch.h"
#include "support/win32_dacl.h"

namespace {

bool dacIsRequired() {
  const char* required = getenv("DIRWEED_REQUIRE_DACL");
  return required && std::string(required) == "1";
}

TEST(Win32WriteAccess, AnEntryThatLetsAnotherAccountWriteIsNamed) {
  ScratchDir dir;
  const std::string file = dir / "journal";
  writeFile(file, "");
  WriteAccess access;
  ASSERT_TRUE(realHost().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.owner, WriteAccess::kThisUser) << access.ownerName;
  EXPECT_EQ(access.otherWriter, "") << "a new file in a scratch folder";

  // Everyone may write; SYSTEM may do anything.
  ASSERT_TRUE(setDacl(file, L"D:(A;;FA;;;SY)(A;;FA;;;WD)", true));
  ASSERT_TRUE(realHost().writeAccess(file.c_str(), &access));
  if (access.otherWriter.empty()) {
    if (dacIsRequired()) FAIL() << "the DACL given does not stick (DIRWEED_REQUIRE_DACL=1)";
    GTEST_SKIP() << "this host keeps no DACL a file was given";
  }
  EXPECT_NE(access.otherWriter.find("through its access list"), std::string::npos)
      << access.otherWriter;
  EXPECT_EQ(access.fix.find("icacls \""), 0u) << access.fix;

  // Everyone may read only, the trusted accounts anything.
  ASSERT_TRUE(setDacl(file, L"D:(A;;FR;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)", true));
  ASSERT_TRUE(realHost().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.otherWriter, "");
}

}  // namespace
