// Who else may write a file or folder on Windows, as the journal's trust
// asks: an allow entry of the DACL for anyone but the user, SYSTEM,
// Administrators and TrustedInstaller.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/scratch.h"

namespace {

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Gives `path` the DACL `sddl` describes, protected from inheritance.
bool setDacl(const std::string& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring path16 = widened(path);
  const DWORD error = SetNamedSecurityInfoW(
      &path16[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  return error == ERROR_SUCCESS;
}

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
  ASSERT_TRUE(setDacl(file, L"D:(A;;FA;;;SY)(A;;FA;;;WD)"));
  ASSERT_TRUE(realHost().writeAccess(file.c_str(), &access));
  if (access.otherWriter.empty()) {
    if (dacIsRequired()) FAIL() << "the DACL given does not stick (DIRWEED_REQUIRE_DACL=1)";
    GTEST_SKIP() << "this host keeps no DACL a file was given";
  }
  EXPECT_NE(access.otherWriter.find("through its access list"), std::string::npos)
      << access.otherWriter;
  EXPECT_EQ(access.fix.find("icacls \""), 0u) << access.fix;

  // Everyone may read only, the trusted accounts anything.
  ASSERT_TRUE(setDacl(file, L"D:(A;;FR;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)"));
  ASSERT_TRUE(realHost().writeAccess(file.c_str(), &access));
  EXPECT_EQ(access.otherWriter, "");
}

}  // namespace
