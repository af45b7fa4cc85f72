// Runs the whole program in a forked child of the test, so that a test can
// first install a platform double there (to fail a call or raise a break on
// cue) and still see the run end as the real binary would: exit status,
// standard output and standard error.
#ifndef DIRWEED_TESTS_SUPPORT_RUN_IN_CHILD_H_
#define DIRWEED_TESTS_SUPPORT_RUN_IN_CHILD_H_

#include <functional>
#include <string>
#include <vector>

#include "support/run_binary.h"

// `prepare` runs in the child before the program starts.
RunResult runProgramInChild(const std::vector<std::string>& args, const std::string& cwd,
                            const std::function<void()>& prepare);

#endif  // DIRWEED_TESTS_SUPPORT_RUN_IN_CHILD_H_
