/*
 * Gives the tool its system services on POSIX, mostly as thin wrappers that pass on a call's
 * result and leave errno as that call set it. Two pieces of state last for the process: the stop
 * handler, stored before the signals that reach it are hooked, and the cached answer whether
 * /proc/self/fd exists, which decides whether unnamed temporary files can be offered. Closed
 * standard streams have to be filled before the run opens files, or those files would take numbers
 * 0 to 2.
 */
#include "platform/tool_platform.h"

#if !defined(_WIN32)

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

void tool_prepare_standard_streams() {
    // Going upwards matters, since open takes the lowest free number. With 0 and 2 closed, the
    // first turn fills 0 and the last fills 2; downwards, the turn for 2 would put a write-only
    // null device on 0.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null > 2) ::close(null);
    }
}

bool tool_is_terminal(int fd) { return ::isatty(fd) == 1; }

int tool_terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

namespace {
// Stored before the first sigaction call that installs on_signal, so the handler never finds it
// unset.
void (*stop_handler)(int) = nullptr;

extern "C" void on_signal(int sig) { stop_handler(sig); }
} // namespace

void tool_on_stop(void (*handler)(int sig)) {
    static std::once_flag installed;
    std::call_once(installed, [handler] {
        stop_handler = handler;
        struct sigaction ours {};
        ours.sa_handler = on_signal;
        // With an empty mask only the signal being handled is held back; another of the four can
        // still interrupt the handler.
        sigemptyset(&ours.sa_mask);
        // A run under nohup keeps ignoring hang-ups, a background job of a
        // script its interrupts, a caller that ignores SIGPIPE gets EPIPE.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            struct sigaction before {};
            if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
                ::sigaction(sig, &ours, nullptr);
        }
    });
}

bool tool_stop_is_broken_pipe(int sig) { return sig == SIGPIPE; }

void tool_write_error_now(const char *text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t put = ::write(STDERR_FILENO, text, left);
        if (put <= 0) return;
        text += put;
        left -= static_cast<size_t>(put);
    }
}

void tool_exit_now(int status) { ::_exit(status); }

void tool_wait_for_end() {
    for (;;)
        ::pause();
}

unsigned long tool_process_id() { return static_cast<unsigned long>(::getpid()); }

std::string tool_temp_folder() {
    const char *dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps back() below off an empty string.
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

int tool_unnamed_temp(const std::string &folder, std::string *name) {
#if defined(O_TMPFILE)
    // Asked first: without /proc the file could be made, but no name would open it.
    if (!tool_has_descriptor_names()) return -1;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    *name = tool_descriptor_name(fd);
    return fd;
#else
    (void)folder;
    (void)name;
    return -1;
#endif
}

int tool_create_new(const std::string &name) {
    return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

int tool_open_read(const std::string &name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

int tool_open_update(const std::string &name) {
    return ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

void tool_close(int fd) { ::close(fd); }

void tool_close_and_remove(int fd, const std::string &name) {
    ::unlink(name.c_str());
    ::close(fd);
}

bool tool_may_replace_open_file() { return true; }

bool tool_remove(const std::string &name) { return ::unlink(name.c_str()) == 0; }

std::ptrdiff_t tool_read(int fd, void *buffer, size_t size) { return ::read(fd, buffer, size); }

std::ptrdiff_t tool_write(int fd, const void *data, size_t size) { return ::write(fd, data, size); }

bool tool_read_at(int fd, void *buffer, size_t size, uint64_t offset) {
    // One call, no retry: 8 bytes asked at offset 5 of a 10-byte file move 5, so the answer is
    // false though part of the buffer has changed.
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

bool tool_write_at(int fd, const void *data, size_t size, uint64_t offset) {
    return ::pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

bool tool_has_descriptor_names() {
    static const bool have_fd_names = ::access("/proc/self/fd", F_OK) == 0;
    return have_fd_names;
}

std::string tool_descriptor_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int64_t tool_descriptor_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t tool_file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t tool_named_size(const std::string &name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool tool_same_file(int fd, const std::string &name) {
    struct stat held {
    }, named{};
    // Inode numbers repeat across file systems, so the device must match too. stat follows links,
    // so a symbolic or hard link to the open file counts as the same file.
    return ::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

const char *tool_path_separators() { return "/"; }

ToolFileKind tool_file_kind(const std::string &name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return ToolFileKind::missing;
    if (S_ISDIR(st.st_mode)) return ToolFileKind::directory;
    return S_ISREG(st.st_mode) ? ToolFileKind::regular : ToolFileKind::other;
}

std::string tool_make_folders(const std::string &path) {
    std::error_code error;
    // A folder already there makes this return false with no error set, so the error code is
    // tested and not the result.
    std::filesystem::create_directories(path, error);
    return error ? error.message() : std::string();
}

#endif
