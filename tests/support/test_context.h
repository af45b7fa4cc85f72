// A context for tests that run the system's code in this process: the host
// calls go to a platform of the test's choosing (the real host, a memory
// host, a fault double around either), and what the reporter writes to
// the two standard streams is kept here instead of reaching them.
#ifndef DIRWEED_SUPPORT_TEST_CONTEXT_H_
#define DIRWEED_SUPPORT_TEST_CONTEXT_H_

#include <string>

#include "platform/platform.h"
#include "report/context.h"
#include "report/reporter.h"
#include "support/fault_platform.h"

// Forwards every call to `inner`, but keeps what is written to standard
// output and standard error.
class CapturingPlatform : public FaultPlatform {
 public:
  explicit CapturingPlatform(Platform& inner) : FaultPlatform(inner) {}
  Result<long> writeStandard(int stream, const void* buf, size_t n, bool evenAfterBreak) override;

  std::string out;
  std::string err;
};

class TestContext {
 public:
  explicit TestContext(Platform& inner = realHost())
      : capture_(inner), reporter_(capture_), ctx_{capture_, reporter_} {}
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  const Context& ctx() const { return ctx_; }
  Reporter& reporter() { return reporter_; }
  // What reached standard output and standard error so far (standard
  // output flushed first).
  std::string out();
  std::string err();
  // Forgets what was written.
  void clearOutput();

 private:
  CapturingPlatform capture_;
  Reporter reporter_;
  Context ctx_;
};

#endif  // DIRWEED_SUPPORT_TEST_CONTEXT_H_
