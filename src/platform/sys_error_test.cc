/*
 * Checks that Status and Result keep a failure's reason, and supply one when none was given.
 */
#include "platform/sys_error.h"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

TEST(StatusTest, AFailureKeepsItsReasonAndReadsAsFalse) {
  Status failed = Status::failure(ENOENT);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(failed.is(ENOENT));
  EXPECT_EQ(std::string(failed.error().text()), std::string(errorText(ENOENT)));
  EXPECT_TRUE(Status::ok());
  // is() requires a failure first, so success doesn't match its own code 0.
  EXPECT_FALSE(Status::ok().is(0));
}

TEST(StatusTest, AFailureWithoutAReasonIsNeverTakenForSuccess) {
  // Code 0 becomes EIO in the Status constructor.
  Status failed = Status::from(false, SysError());
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.code(), EIO);
}

TEST(ResultTest, CarriesTheValueOrTheReason) {
  Result<std::string> found(std::string("DIR1"));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), "DIR1");
  // The value defaults to an empty string.
  Result<std::string> missing(SysError(EACCES));
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(EACCES));
}
