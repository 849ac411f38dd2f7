// Shared by the file-level harnesses: one private temporary folder per
// process (removed at exit), files written into it from memory, and a check
// that an entry point left nothing behind in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fz {

inline std::string &folder() {
    static std::string path;
    return path;
}

inline void remove_folder() {
    const std::string &dir = folder();
    if (dir.empty()) return;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            std::remove((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Makes the folder (under TMPDIR, else /dev/shm when there is one: every
// run writes files, and memory is quicker than a disk) and points TEMP and
// TMP at it, so the library's own temporary files land there too.
inline void make_folder() {
    const char *base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0')
        base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tivra-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder() = pattern;
    setenv("TEMP", pattern.c_str(), 1);
    setenv("TMP", pattern.c_str(), 1);
    std::atexit(remove_folder);
}

inline std::string path(const std::string &name) { return folder() + "/" + name; }

// Colours of a palette picture written and read back: the reader takes
// 2^bits entries from every palette file, so a picture with fewer (a 2-bit
// file read as 4-bit has 4) comes back with 2^bits, its own entries first.
inline bool colours_read_back(int written, int read, int bits) {
    return read == written || (written < read && bits >= 1 && bits <= 8 && read == 1 << bits);
}

inline void write_file(const std::string &name, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

inline bool exists(const std::string &name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

// Traps when the folder holds a file not named in `allowed` (null-ended):
// a temporary file or a partial output left behind.
inline void expect_only(const char *const *allowed) {
    DIR *d = opendir(folder().c_str());
    if (d == nullptr) std::abort();
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool known = false;
        for (const char *const *a = allowed; *a != nullptr; ++a)
            known = known || std::strcmp(*a, e->d_name) == 0;
        if (!known) {
            std::fprintf(stderr, "left behind: %s\n", e->d_name);
            __builtin_trap();
        }
    }
    closedir(d);
}

// Progress pairs: a running count from 0 up to the total (the quantiser's
// last report reaches it).
inline void check_progress(int done, int total) {
    if (done < 0 || done > total) __builtin_trap();
}

} // namespace fz
