// The new DIR file on Windows takes the access rules the old one had of its
// own: its DACL, protected from inheritance or not.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/scratch.h"
#include "support/wide_names.h"
#include "support/win32_dacl.h"

namespace {

Platform& os() { return realHost(); }

// The file's DACL, with its flags, as SDDL ("D:P(A;;FA;;;WD)").
std::wstring daclOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  std::wstring path16 = widened(path);
  EXPECT_EQ(GetNamedSecurityInfoW(&path16[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  if (!descriptor) return L"";
  wchar_t* text = nullptr;
  std::wstring sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

TEST(Win32Dacl, TheOldFilesOwnDaclIsCopied) {
  // Everyone may read; the Administrators, everything.
  const wchar_t* rules = L"D:(A;;FR;;;WD)(A;;FA;;;BA)";
  for (bool isProtected : {true, false}) {
    SCOPED_TRACE(isProtected ? "protected" : "inheriting");
    ScratchDir dir;
    writeFile(dir / "OLD", "x");
    ASSERT_TRUE(setDacl(dir / "OLD", rules, isProtected));
    const std::wstring old = daclOf(dir / "OLD");
    // The premise: the new file would not have those rules of itself.
    // Wine makes every file's DACL from its POSIX mode, and keeps no other.
    writeFile(dir / "PLAIN", "x");
    if (daclOf(dir / "PLAIN") == old) {
      const char* required = getenv("DIRWEED_REQUIRE_DACL");
      if (required && std::string(required) == "1")
        FAIL() << "the DACL given does not stick (DIRWEED_REQUIRE_DACL=1)";
      GTEST_SKIP() << "this host keeps no DACL a file was given (as under wine)";
    }

    FileInfo info;
    ASSERT_TRUE(os().pathInfo((dir / "OLD").c_str(), true, &info));
    int fd = os().createNew((dir / "NEW").c_str()).value();
    ASSERT_GE(fd, 0);
    int oldFd = os().openRead((dir / "OLD").c_str()).value();
    ASSERT_GE(oldFd, 0);
    Platform::AttributeCopy copy;
    EXPECT_TRUE(os().copyAttributes(fd, oldFd, info, &copy));
    EXPECT_TRUE(copy.aclKept) << copy.aclError;
    EXPECT_TRUE(os().close(oldFd));
    EXPECT_TRUE(os().close(fd));
    EXPECT_EQ(daclOf(dir / "NEW"), old);
  }
}

}  // namespace
