// What the tests that hand files to another user share, on POSIX: whether
// they were asked to run, whether this process can, and a command run as
// that user through setpriv.
#ifndef DIRWEED_SUPPORT_OTHER_USER_H_
#define DIRWEED_SUPPORT_OTHER_USER_H_

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

// DIRWEED_SYSTEM_TESTS=1 or DIRWEED_REQUIRE_OTHER_USER=1.
bool otherUserTestsAsked();
// Why this process cannot hand files to `user` and run as it (not root, no
// setpriv), or "".
std::string whyNoOtherUser(uid_t user);

// Skips the test unless asked; fails it when asked and unable.
#define SKIP_UNLESS_OTHER_USER_ASKED_AND_ABLE(user)                                       \
  do {                                                                                    \
    if (!otherUserTestsAsked())                                                           \
      GTEST_SKIP() << "hands files to another user; runs with DIRWEED_SYSTEM_TESTS=1 or " \
                      "DIRWEED_REQUIRE_OTHER_USER=1";                                     \
    const std::string unable = whyNoOtherUser(user);                                      \
    if (!unable.empty()) FAIL() << unable;                                                \
  } while (0)

// `command` as `user`, with its group of the same number and in no group of
// root's, in `cwd`; its journal and temporary files in `state` when one is
// given.
RunResult runAsUser(uid_t user, const std::string& cwd, const std::vector<std::string>& command,
                    const std::string& state = "");

// The path with every link resolved, or the path itself when it cannot be.
std::string realPathOf(const std::string& path);

#endif  // DIRWEED_SUPPORT_OTHER_USER_H_
