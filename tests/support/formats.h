// Helpers shared by the format tests.
#pragma once

#include "support/test_support.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace ft {

// Points TIVRA_LIBRARY_PATH at `value` (or unsets it) for the life of the
// guard, then puts back what was there.
struct LibraryPath {
    std::optional<std::string> saved;
    explicit LibraryPath(const std::optional<std::string> &value) {
        if (const char *old = std::getenv("TIVRA_LIBRARY_PATH")) saved = old;
        set(value);
    }
    ~LibraryPath() { set(saved); }
    LibraryPath(const LibraryPath &) = delete;
    LibraryPath &operator=(const LibraryPath &) = delete;

    static void set(const std::optional<std::string> &value) {
#if defined(_WIN32)
        _putenv_s("TIVRA_LIBRARY_PATH", value ? value->c_str() : "");
#else
        if (value)
            setenv("TIVRA_LIBRARY_PATH", value->c_str(), 1);
        else
            unsetenv("TIVRA_LIBRARY_PATH");
#endif
    }
};

// Bytes of a text, without its terminating zero.
inline tt::Bytes text_bytes(const std::string &text) { return tt::Bytes(text.begin(), text.end()); }

} // namespace ft
