// The fuzz targets' one way of failing: a message with the broken rule, then
// abort(), which libFuzzer catches and saves as a crash input.
#ifndef DIRWEED_FUZZ_FUZZ_CHECK_H_
#define DIRWEED_FUZZ_FUZZ_CHECK_H_

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

#endif  // DIRWEED_FUZZ_FUZZ_CHECK_H_
