// The banner and the usage text, both on standard error.
#ifndef DIRWEED_APP_BANNER_H_
#define DIRWEED_APP_BANNER_H_

extern const char kVersion[];

void printBanner();
void printUsage(const char* program);

#endif  // DIRWEED_APP_BANNER_H_
