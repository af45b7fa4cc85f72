// Checks of calls that return their reason with their result: a failure
// says the host's text for it.
#ifndef DIRWEED_SUPPORT_STATUS_CHECK_H_
#define DIRWEED_SUPPORT_STATUS_CHECK_H_

#include <gtest/gtest.h>

#include "platform/sys_error.h"

// ASSERT_TRUE(succeeded(journal.open(path))) fails with "Permission denied".
inline ::testing::AssertionResult succeeded(const Status& status) {
  if (status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.error().text();
}

#endif  // DIRWEED_SUPPORT_STATUS_CHECK_H_
