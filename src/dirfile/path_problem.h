// Why a path of the DIR list cannot be used, for the caller to report: a
// failure in the program's own words (`text`, the whole message without
// "dirweed: ", the path as listed first), or else the system's error
// `error` for `what` (the path as listed, and where it led).
#ifndef DIRWEED_DIRFILE_PATH_PROBLEM_H_
#define DIRWEED_DIRFILE_PATH_PROBLEM_H_

#include <string>

struct PathProblem {
  std::string text;
  std::string what;
  int error = 0;
};

#endif  // DIRWEED_DIRFILE_PATH_PROBLEM_H_
