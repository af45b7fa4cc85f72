// The whole program, callable from tests: returns the exit status, 0 when
// nothing failed, 2 when a step failed (the usage text included), 1 when a
// console break stopped the run.
#ifndef DIRWEED_APP_DIRWEED_MAIN_H_
#define DIRWEED_APP_DIRWEED_MAIN_H_

const int kExitOk = 0;
const int kExitBreak = 1;
const int kExitFailure = 2;

class Platform;

// The whole program, on the host `platform`.
int dirweedMain(Platform& platform, int argc, char** argv);

#endif  // DIRWEED_APP_DIRWEED_MAIN_H_
