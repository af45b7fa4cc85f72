/*
 * Defines the version string from DIRWEED_VERSION, which must expand to a string literal.
 */
#include "report/version.h"

const char kVersion[] = DIRWEED_VERSION;
