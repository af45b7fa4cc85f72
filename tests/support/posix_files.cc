/*
 * Wraps status, mode and link queries for test assertions, returning a value even when the system
 * call fails.
 */
#include "support/posix_files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

struct stat statOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << strerror(errno);
  return st;
}

std::string octal(mode_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string linkTarget(const std::string& path) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  // readlink() adds no terminating null, so the length must come from n.
  return n < 0 ? "(not a link)" : std::string(buf, static_cast<size_t>(n));
}
