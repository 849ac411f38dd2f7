#include "platform/platform.h"

#include "platform/pe_version.h"

#if !defined(_WIN32)

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool is_regular_file(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

std::string file_name_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Absolute directory holding this library (or the program it is linked
// into), ending in '/'; empty when unknown. The loader reports a program
// by the name it was started with, which may be relative ("./prog"); that
// is resolved through /proc/self/exe, never against the current directory.
std::string own_directory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&platform_probe_module), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    if (!path.empty() && path.front() == '/') return directory_of(path);
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return {};
    const std::string program(exe, static_cast<size_t>(length));
    if (program.front() != '/' || file_name_of(program) != file_name_of(path)) return {};
    return directory_of(program);
}

bool copy_out(const std::string &text, char *buffer, size_t size) {
    if (text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}
} // namespace

bool platform_find_module(const char *name, char *buffer, size_t size) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) return false;
    std::string own = own_directory();
    if (!own.empty() && is_regular_file(own + name)) return copy_out(own + name, buffer, size);
    if (const char *list = std::getenv("TIVRA_LIBRARY_PATH")) {
        std::string dirs = list;
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            // Only absolute folders: a relative one would search the current directory.
            if (!dir.empty() && dir.front() == '/') {
                if (dir.back() != '/') dir += '/';
                if (is_regular_file(dir + name)) return copy_out(dir + name, buffer, size);
            }
            start = end + 1;
        }
    }
    return false;
}

bool platform_probe_module(const char *name) {
    char path[4096];
    return platform_find_module(name, path, sizeof path);
}

size_t platform_version_info(const char *name, void *buffer, size_t size) {
    char path[4096];
    if (!platform_find_module(name, path, sizeof path)) return 0;
    FILE *stream = std::fopen(path, "rb");
    if (stream == nullptr) return 0;
    const size_t fetched = pe_version_resource(stream, static_cast<unsigned char *>(buffer), size);
    std::fclose(stream);
    return fetched;
}

void platform_unload_module(PicModule) {
    // No library stores a handle in a record on this platform.
}

void *platform_global_alloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void platform_global_free(void *block) { std::free(block); }

void platform_message_box(const char *text, const char *caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void platform_temp_dir(char *buffer, size_t size) {
    const char *names[] = {"TEMP", "TMP", "TMPDIR"};
    std::string dir = "/tmp/";
    for (const char *name : names) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            dir = value;
            break;
        }
    }
    if (dir.back() != '/') dir += '/';
    if (!copy_out(dir, buffer, size)) copy_out("/tmp/", buffer, size);
}

FILE *platform_create_exclusive(const char *name) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE *stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);
        ::unlink(name);
    }
    return stream;
}

bool platform_replace_file(const char *from, const char *to) { return std::rename(from, to) == 0; }

bool platform_is_special_file(const char *name) {
    struct stat info;
    return ::stat(name, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

unsigned long platform_process_id() { return static_cast<unsigned long>(::getpid()); }

#endif
