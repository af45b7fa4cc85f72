/*
 * Collects what goes to the two standard streams in strings, flushing the reporter before they are
 * read or cleared.
 */
#include "support/test_context.h"

Result<long> CapturingPlatform::writeStandard(int stream, const void* buf, size_t n, bool) {
  (stream == kStandardOutput ? out : err).append(static_cast<const char*>(buf), n);
  return static_cast<long>(n);
}

std::string TestContext::out() {
  reporter_.out().flush();
  return capture_.out;
}

std::string TestContext::err() {
  reporter_.out().flush();
  return capture_.err;
}

void TestContext::clearOutput() {
  // Flushed before clearing, or text still buffered would surface later.
  reporter_.out().flush();
  capture_.out.clear();
  capture_.err.clear();
}
