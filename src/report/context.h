// What the code that does the run's work is given: the host's services and
// the reporter. It is passed to the constructors that need it, never looked
// up; tests pass their own host and reporter.
#ifndef DIRWEED_REPORT_CONTEXT_H_
#define DIRWEED_REPORT_CONTEXT_H_

class Platform;
class Reporter;

struct Context {
  Platform& platform;
  Reporter& reporter;
};

#endif  // DIRWEED_REPORT_CONTEXT_H_
