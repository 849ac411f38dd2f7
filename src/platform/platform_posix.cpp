#include "platform/platform.h"

#include "platform/pe_version.h"

#if !defined(_WIN32)

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#if defined(__linux__)
#include <sys/random.h>
#endif
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif
#include <vector>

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

bool platform_temp_dir(char *buffer, size_t size) {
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
    if (copy_out(dir, buffer, size)) return true;
    if (size > 0) buffer[0] = '\0';
    return false;
}

bool platform_replace_file(const char *from, const char *to) { return std::rename(from, to) == 0; }

bool platform_remove_file(const char *name) { return ::unlink(name) == 0; }

bool platform_is_special_file(const char *name) {
    struct stat info;
    return ::stat(name, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

unsigned long platform_process_id() { return static_cast<unsigned long>(::getpid()); }

unsigned platform_processor_count() {
#if defined(__linux__)
    // One call, where counting the online processors reads a file in /sys;
    // and `taskset` or a container's cpuset is respected.
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

namespace {
// Asks `draw(at, size)` (a read: bytes got, or -1) until `size` bytes are
// in or it gives none; returns how many are still wanted.
template <typename Draw> size_t fill_from(unsigned char *at, size_t size, const Draw &draw) {
    while (size > 0) {
        const ssize_t got = draw(at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return size;
}
} // namespace

bool platform_entropy(void *buffer, size_t size) {
    auto *at = static_cast<unsigned char *>(buffer);
#if defined(__linux__)
    if (fill_from(at, size, [](unsigned char *to, size_t n) {
            return ::getrandom(to, n, GRND_NONBLOCK);
        }) == 0)
        return true;
#endif
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t left =
        fill_from(at, size, [fd](unsigned char *to, size_t n) { return ::read(fd, to, n); });
    ::close(fd);
    return left == 0;
}

uint64_t platform_start_writeback(FILE *stream, uint64_t from) {
#if defined(__linux__)
    const int saved = errno;
    const int fd = ::fileno(stream);
    const off_t end = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
    uint64_t reached = from;
    if (end > 0 && static_cast<uint64_t>(end) > from) {
        // A pipe or a device refuses; the bytes are written all the same.
        ::sync_file_range(fd, static_cast<off_t>(from), end - static_cast<off_t>(from),
                          SYNC_FILE_RANGE_WRITE);
        reached = static_cast<uint64_t>(end);
    }
    errno = saved;
    return reached;
#else
    (void)stream;
    return from;
#endif
}

bool platform_file_identity(FILE *stream, uint64_t identity[2]) {
#if defined(__linux__)
    struct stat info;
    if (::fstat(::fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    identity[0] = static_cast<uint64_t>(info.st_dev);
    identity[1] = static_cast<uint64_t>(info.st_ino);
    return true;
#else
    (void)stream;
    (void)identity;
    return false;
#endif
}

bool platform_may_be_same_file(FILE *input, const char *name) {
    struct stat in, out;
    if (::fstat(fileno(input), &in) != 0) return true;
    if (::stat(name, &out) != 0) return errno != ENOENT;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

namespace {
// Folder part of a name, "." when it has none ("/" stays "/").
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Kernel file systems whose entries are views of processes and devices
// (/proc/self/fd/N, /sys, pseudo-terminals): never replaced by a rename.
bool on_pseudo_file_system(const std::string &folder) {
#if defined(__linux__)
    struct statfs info;
    if (::statfs(folder.c_str(), &info) != 0) return false;
    constexpr unsigned long pseudo[] = {
        0x9fa0,     // proc
        0x62656572, // sysfs
        0x1cd1,     // devpts
        0x64626720, // debugfs
        0x74726163, // tracefs
        0x27e0eb,   // cgroup
        0x63677270, // cgroup2
    };
    for (unsigned long magic : pseudo)
        if (static_cast<unsigned long>(info.f_type) == magic) return true;
#else
    (void)folder;
#endif
    return false;
}

int reopen_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return fd;
}

// A descriptor 0-2 means the program was started with that standard stream
// closed: a file written through it would take in every message meant for
// the stream. It is moved above them.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

FILE *stream_of(int fd, const char *mode) {
    fd = above_standard(fd);
    if (fd < 0) return nullptr;
    FILE *stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return stream;
}

// A new file of a fresh short name in `folder`, open for reading and writing.
int create_named_temp(const std::string &folder, std::string *temp_name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "/.tv" + platform_random_text() + ".tmp";
        const int fd = above_standard(
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd >= 0) {
            *temp_name = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Copies `stream` from its start to `fd`: its buffer is flushed and the
// bytes are read through its descriptor, which the caller only closes after.
bool copy_stream(FILE *stream, int fd) {
    if (std::fflush(stream) != 0) return false;
    const int from = ::fileno(stream);
    return ::lseek(from, 0, SEEK_SET) == 0 && platform_copy_descriptor(from, fd);
}
} // namespace

FILE *platform_create_exclusive(const char *name) {
    const int fd =
        above_standard(::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd < 0) return nullptr;
    FILE *stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);
        ::unlink(name);
    }
    return stream;
}

bool platform_write_all(int fd, const void *data, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool platform_copy_descriptor(int from, int to) {
    unsigned char block[65536];
    for (;;) {
        const ssize_t got = ::read(from, block, sizeof block);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!platform_write_all(to, block, static_cast<size_t>(got))) return false;
    }
}

bool platform_resolve_output(const char *name, PlatformTarget *target) {
    *target = PlatformTarget{};
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        // A link inside /proc (/proc/self/fd/1) names an open file, which
        // may be a pipe: it is opened as it is, never followed by its text.
        const bool pseudo = on_pseudo_file_system(folder_of(path));
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return false;
            target->path = path;
            target->direct = pseudo;
            return true;
        }
        if (S_ISLNK(info.st_mode) && !pseudo) {
            char text[4096];
            const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
            if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
                if (length >= 0) errno = ENAMETOOLONG;
                return false;
            }
            const std::string link(text, static_cast<size_t>(length));
            path = link.front() == '/' ? link : folder_of(path) + "/" + link;
            continue;
        }
        target->path = path;
        target->exists = true;
        // The file itself (a /proc link is followed by the system here).
        if (::stat(path.c_str(), &info) != 0) return false;
        target->directory = S_ISDIR(info.st_mode);
        target->direct = pseudo || (!S_ISREG(info.st_mode) && !target->directory);
        if (S_ISREG(info.st_mode) && !target->direct) {
            target->shared = info.st_nlink > 1;
            // The effective ids decide, as they do for open().
            target->writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
            if (!target->writable) target->access_error = errno;
        }
        return true;
    }
    errno = ELOOP;
    return false;
}

FILE *platform_open_direct(const char *path) {
    const int fd =
        above_standard(::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd < 0) return nullptr;
    // Cut to nothing as "wb" does, but only a file that holds something: on
    // some file systems (ext4) truncating even an empty file makes its close
    // wait for its bytes to be handed to the disk, which costs a large
    // output (the output module's own temporary file, reached through
    // /proc/self/fd) as much as writing it.
    struct stat info;
    const bool emptied = ::fstat(fd, &info) == 0 &&
                         (!S_ISREG(info.st_mode) || info.st_size == 0 || ::ftruncate(fd, 0) == 0);
    if (!emptied || reopen_blocking(fd) < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    return stream_of(fd, "wb");
}

FILE *platform_create_temp(const char *beside, std::string *temp_name) {
    temp_name->clear();
    const std::string folder = folder_of(beside);
#if defined(O_TMPFILE)
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return stream_of(fd, "w+b");
    // Folders whose file system cannot make unnamed files get named ones.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
#endif
    return stream_of(create_named_temp(folder, temp_name), "w+b");
}

FILE *platform_unnamed_temp(const char *folder, std::string *open_name) {
    open_name->clear();
#if defined(O_TMPFILE)
    static const bool have_fd_names = ::access("/proc/self/fd", F_OK) == 0;
    if (!have_fd_names) {
        errno = EOPNOTSUPP;
        return nullptr;
    }
    FILE *stream = stream_of(::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), "w+b");
    if (stream != nullptr) *open_name = "/proc/self/fd/" + std::to_string(::fileno(stream));
    return stream;
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return nullptr;
#endif
}

bool platform_name_temp(FILE *stream, const char *beside, std::string *temp_name) {
    if (!temp_name->empty()) return true;
    if (std::fflush(stream) != 0) return false;
    const int fd = ::fileno(stream);
    const std::string folder = folder_of(beside);
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "/.tv" + platform_random_text() + ".tmp";
        if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *temp_name = name;
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno != ENOENT) return false;
        // No /proc: the bytes go to a named file instead.
        const int copy = create_named_temp(folder, temp_name);
        if (copy < 0) return false;
        struct stat info;
        const bool good = ::fstat(fd, &info) == 0 && ::fchmod(copy, info.st_mode & 07777) == 0 &&
                          copy_stream(stream, copy);
        const int saved = errno;
        if (::close(copy) != 0 || !good) {
            ::unlink(temp_name->c_str());
            temp_name->clear();
            errno = good ? errno : saved;
            return false;
        }
        return true;
    }
    return false;
}

namespace {
// The extended attributes of `path` (access control lists among them, as
// system.posix_acl_*) given to the file open as `fd`. Those the process may
// not set, or the file system does not keep, are left out.
void copy_extended_attributes(const char *path, int fd) {
#if defined(__linux__)
    std::vector<char> names(4096);
    ssize_t length = ::listxattr(path, names.data(), names.size());
    if (length < 0 && errno == ERANGE) {
        length = ::listxattr(path, nullptr, 0);
        if (length <= 0) return;
        names.resize(static_cast<size_t>(length));
        length = ::listxattr(path, names.data(), names.size());
    }
    if (length <= 0) return;
    std::vector<char> value(4096);
    for (size_t at = 0; at < static_cast<size_t>(length);) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t size = ::getxattr(path, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            size = ::getxattr(path, name, nullptr, 0);
            if (size <= 0) continue;
            value.resize(static_cast<size_t>(size));
            size = ::getxattr(path, name, value.data(), value.size());
        }
        if (size >= 0) (void)::fsetxattr(fd, name, value.data(), static_cast<size_t>(size), 0);
    }
#else
    (void)path;
    (void)fd;
#endif
}
} // namespace

void platform_copy_attributes(FILE *stream, const char *path) {
    struct stat info;
    if (::stat(path, &info) != 0) return;
    const int fd = ::fileno(stream);
    mode_t mode = info.st_mode & 07777;
    struct stat own;
    if (::fstat(fd, &own) == 0 && (own.st_uid != info.st_uid || own.st_gid != info.st_gid) &&
        ::fchown(fd, info.st_uid, info.st_gid) != 0) {
        // Not allowed to give the file its owner: the group alone, if that
        // may be set, and never set-id bits on a file that is now ours.
        if (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) mode &= ~mode_t(S_ISGID);
        mode &= ~mode_t(S_ISUID);
    }
    (void)::fchmod(fd, mode);
    const int saved = errno;
    copy_extended_attributes(path, fd);
    errno = saved;
}

namespace {
std::atomic<bool (*)(uint64_t, uint64_t)> copy_hook{nullptr};

// Makes sure `fd` (now `had` bytes long) has room for `length` bytes
// before any of its bytes change. On failure its length is `had` again.
bool reserve_length(int fd, off_t had, off_t length) {
    if (length <= had) return true;
#if defined(__linux__)
    // Allocates the missing blocks past the end, leaving the length and
    // the old blocks as they are.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        const int err = errno;
        (void)::ftruncate(fd, had);
        errno = err;
        return false;
    }
#endif
    // No way to ask for blocks: zeros written past the old end take them.
    static const unsigned char zeros[65536] = {};
    for (off_t at = had; at < length;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(length - at, sizeof zeros));
        const ssize_t n = ::pwrite(fd, zeros, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            (void)::ftruncate(fd, had);
            errno = err;
            return false;
        }
        at += n;
    }
    return true;
}

// Copies `length` bytes of `from` from its start over the start of `to`.
// *written is set as soon as a byte of `to` may have changed.
bool copy_over(int from, int to, uint64_t length, bool *written) {
    unsigned char block[65536];
    uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(from, block, sizeof block, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO; // the temporary file is shorter than it was
            return false;
        }
        bool (*hook)(uint64_t, uint64_t) = copy_hook.load();
        if (hook != nullptr && !hook(done, length)) {
            errno = EIO;
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            *written = true;
            const ssize_t n = ::pwrite(to, block + put, static_cast<size_t>(got - put),
                                       static_cast<off_t>(done) + put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            put += n;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}
} // namespace

void platform_on_copy_block(bool (*hook)(uint64_t, uint64_t)) { copy_hook.store(hook); }

bool platform_copy_into(FILE *stream, const char *path, bool *damaged) {
    *damaged = false;
    if (std::fflush(stream) != 0) return false;
    const int from = ::fileno(stream);
    struct stat source;
    if (::fstat(from, &source) != 0) return false;
    const int fd = above_standard(::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd < 0) return false;
    struct stat old;
    bool good = ::fstat(fd, &old) == 0 && reserve_length(fd, old.st_size, source.st_size);
    if (good) {
        bool written = false;
        good = copy_over(from, fd, static_cast<uint64_t>(source.st_size), &written) &&
               (source.st_size >= old.st_size || ::ftruncate(fd, source.st_size) == 0);
        *damaged = !good && written;
        if (!good && !written) {
            // Nothing changed but the room taken: given back.
            const int err = errno;
            (void)::ftruncate(fd, old.st_size);
            errno = err;
        }
    }
    const int saved = errno;
    if (::close(fd) != 0 && good) {
        *damaged = true;
        return false;
    }
    errno = saved;
    return good;
}

namespace {
std::atomic<int> interrupt_holds{0};
std::atomic<int> deferred_signal{0};
thread_local int thread_holds = 0;
thread_local sigset_t thread_mask;

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&set, sig);
    return set;
}
} // namespace

void platform_hold_interrupts() {
    if (thread_holds++ == 0) {
        const sigset_t set = interrupt_signals();
        ::pthread_sigmask(SIG_BLOCK, &set, &thread_mask);
    }
    interrupt_holds.fetch_add(1);
}

void platform_release_interrupts() {
    const int saved = errno;
    const int sig = interrupt_holds.fetch_sub(1) == 1 ? deferred_signal.exchange(0) : 0;
    // A signal sent to this thread meanwhile arrives as the mask is restored.
    if (--thread_holds == 0) ::pthread_sigmask(SIG_SETMASK, &thread_mask, nullptr);
    if (sig != 0) ::raise(sig);
    errno = saved;
}

bool platform_defer_interrupt(int sig) {
    deferred_signal.store(sig);
    if (interrupt_holds.load() > 0) return true;
    deferred_signal.store(0);
    return false;
}

FILE *platform_open_input(const char *name, bool *not_regular) {
    *not_regular = false;
    // Non-blocking, so that opening a pipe never waits for a writer.
    const int fd = above_standard(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *not_regular = true;
        ::close(fd);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    if (reopen_blocking(fd) < 0) {
        ::close(fd);
        return nullptr;
    }
    return stream_of(fd, "rb");
}

#endif
