// POSIX calls that the suites use and MinGW lacks, for the Windows build.
#pragma once

#if defined(_WIN32)
#include <cstddef>
#include <cstdio>

// Both the C runtime's copy of the environment (getenv) and the process
// block (ExpandEnvironmentStringsA) change. An empty value removes the
// variable: Windows keeps no empty ones.
int setenv(const char *name, const char *value, int overwrite);
int unsetenv(const char *name);

// A stream over a copy of `size` bytes, for reading: a temporary file that
// disappears when the stream is closed. Writes never reach `buffer`.
FILE *fmemopen(void *buffer, size_t size, const char *mode);
#endif
