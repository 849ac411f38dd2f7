/*
 * Supplies the three calls for Windows builds; on other systems nothing here but the include is
 * compiled.
 */
#include "support/posix_compat.h"

#if defined(_WIN32)
#include <cstdlib>
#include <windows.h>

int setenv(const char *name, const char *value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
    SetEnvironmentVariableA(name, *value != '\0' ? value : nullptr);
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

int unsetenv(const char *name) {
    SetEnvironmentVariableA(name, nullptr);
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

FILE *fmemopen(void *buffer, size_t size, const char *) {
    char dir[MAX_PATH], path[MAX_PATH];
    DWORD length = GetTempPathA(sizeof dir, dir);
    if (length == 0 || length >= sizeof dir || GetTempFileNameA(dir, "tvm", 0, path) == 0)
        return nullptr;
    // "D": the runtime deletes the file when the stream is closed.
    FILE *stream = std::fopen(path, "w+bD");
    // GetTempFileNameA has already created the file, and without a stream nothing would delete it
    // on close, so it is removed by hand.
    if (stream == nullptr) {
        DeleteFileA(path);
        return nullptr;
    }
    // The seek lets reading start at byte 0, and C requires one between writing and reading the
    // same stream.
    if (std::fwrite(buffer, 1, size, stream) != size || std::fseek(stream, 0, SEEK_SET) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}
#endif
