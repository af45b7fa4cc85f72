// The whole program, callable from tests: returns the exit status, 0 when
// nothing failed, 2 when a failure was reported (the usage text included),
// 1 when a console break stopped the run.
#ifndef DIRWEED_APP_DIRWEED_MAIN_H_
#define DIRWEED_APP_DIRWEED_MAIN_H_

const int kExitOk = 0;
const int kExitFailure = 2;

int dirweedMain(int argc, char** argv);

#endif  // DIRWEED_APP_DIRWEED_MAIN_H_
