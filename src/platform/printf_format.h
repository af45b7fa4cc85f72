// Checks a function's printf-style format against its arguments, by the
// C99 rules on every host: for mingw-w64, GCC checks a plain "printf"
// format by the rules of Microsoft's C library, while the program formats
// with the C99 one there too.
#ifndef DIRWEED_PLATFORM_PRINTF_FORMAT_H_
#define DIRWEED_PLATFORM_PRINTF_FORMAT_H_

// `f` is the number of the format parameter, `a` that of the first
// argument ("this" counts as 1 in a member function).
#ifdef _WIN32
#define DIRWEED_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define DIRWEED_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

#endif  // DIRWEED_PLATFORM_PRINTF_FORMAT_H_
