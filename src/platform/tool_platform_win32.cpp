#include "platform/tool_platform.h"

#if defined(_WIN32)

#include "platform/platform.h"
#include "platform/win32_errors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <sys/stat.h>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A descriptor for `handle`, which it then owns; -1 (the handle closed) on
// failure.
int descriptor_of(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        platform_errno_from_last_error();
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

// Every opener may read, write, rename over and remove the tool's files
// while it holds them: the library writes them by name (replacing them) and
// the interrupt handler removes them.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool file_information(HANDLE handle, BY_HANDLE_FILE_INFORMATION *info) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, info) != 0;
}
} // namespace

void tool_prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        const intptr_t raw = _get_osfhandle(fd);
        if (raw == -1 || raw == -2) {
            const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (null >= 0 && null != fd) {
                _dup2(null, fd);
                _close(null);
            }
        }
        _setmode(fd, _O_BINARY);
    }
}

bool tool_is_terminal(int fd) {
    // _isatty is true for any character device, the NUL device among them;
    // only a console has a console mode.
    HANDLE handle = handle_of(fd);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    if (fd != 2 || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    // The progress bar moves the cursor with escape sequences.
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int tool_terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(handle_of(2), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 20) return columns;
    }
    return 80;
}

namespace {
void (*stop_handler)(int) = nullptr;

// raise() of a held-off interrupt lands here: the C runtime resets the
// handler before calling it, so it is set again first.
extern "C" void on_raised(int sig) {
    std::signal(sig, on_raised);
    stop_handler(sig);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI on_console(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: stop_handler(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: stop_handler(SIGTERM); return TRUE;
    default: return FALSE;
    }
}
} // namespace

void tool_on_stop(void (*handler)(int sig)) {
    static std::once_flag installed;
    std::call_once(installed, [handler] {
        stop_handler = handler;
        std::signal(SIGINT, on_raised);
        std::signal(SIGTERM, on_raised);
        SetConsoleCtrlHandler(on_console, TRUE);
    });
}

// A write to a pipe no one reads fails (EPIPE, EINVAL); no signal comes.
bool tool_stop_is_broken_pipe(int) { return false; }

void tool_write_error_now(const char *text) {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    size_t left = std::strlen(text);
    while (left > 0 && handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        DWORD put = 0;
        const DWORD part = left > 65536 ? 65536 : static_cast<DWORD>(left);
        if (!WriteFile(handle, text, part, &put, nullptr) || put == 0) return;
        text += put;
        left -= put;
    }
}

void tool_exit_now(int status) {
    // No library detaches, no atexit work: other threads may hold its locks.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;)
        Sleep(INFINITE);
}

void tool_wait_for_end() {
    for (;;)
        Sleep(INFINITE);
}

unsigned long tool_process_id() { return GetCurrentProcessId(); }

std::string tool_temp_folder() {
    char folder[256];
    if (!platform_temp_dir(folder, sizeof folder)) return "C:\\";
    return folder;
}

int tool_unnamed_temp(const std::string &, std::string *) { return -1; }

int tool_create_new(const std::string &name) {
    // Not inherited: no security attributes.
    return descriptor_of(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                         _O_RDWR);
}

int tool_open_read(const std::string &name) {
    return descriptor_of(CreateFileA(name.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr),
                         _O_RDONLY);
}

int tool_open_update(const std::string &name) {
    HANDLE handle =
        CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle != INVALID_HANDLE_VALUE &&
        (!file_information(handle, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        CloseHandle(handle);
        errno = ELOOP;
        return -1;
    }
    return descriptor_of(handle, _O_RDWR);
}

void tool_close(int fd) { _close(fd); }

void tool_close_and_remove(int fd, const std::string &name) {
    _close(fd);
    DeleteFileA(name.c_str());
}

bool tool_may_replace_open_file() { return false; }

bool tool_remove(const std::string &name) {
    if (DeleteFileA(name.c_str())) return true;
    platform_errno_from_last_error();
    return false;
}

std::ptrdiff_t tool_read(int fd, void *buffer, size_t size) {
    const unsigned part = size > (1u << 30) ? 1u << 30 : static_cast<unsigned>(size);
    return _read(fd, buffer, part);
}

std::ptrdiff_t tool_write(int fd, const void *data, size_t size) {
    const unsigned part = size > (1u << 30) ? 1u << 30 : static_cast<unsigned>(size);
    return _write(fd, data, part);
}

namespace {
// One transfer of exactly `size` bytes at `offset`, the position restored.
template <typename Transfer> bool at_offset(int fd, size_t size, uint64_t offset, Transfer move) {
    const __int64 was = _lseeki64(fd, 0, SEEK_CUR);
    if (was < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    const bool whole =
        size <= (1u << 30) && move(static_cast<unsigned>(size)) == static_cast<int>(size);
    return _lseeki64(fd, was, SEEK_SET) >= 0 && whole;
}
} // namespace

bool tool_read_at(int fd, void *buffer, size_t size, uint64_t offset) {
    return at_offset(fd, size, offset, [&](unsigned n) { return _read(fd, buffer, n); });
}

bool tool_write_at(int fd, const void *data, size_t size, uint64_t offset) {
    return at_offset(fd, size, offset, [&](unsigned n) { return _write(fd, data, n); });
}

bool tool_has_descriptor_names() { return false; }
std::string tool_descriptor_name(int) { return {}; }

int64_t tool_descriptor_size(int fd) { return _filelengthi64(fd); }

int64_t tool_file_size(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file_information(handle_of(fd), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    return static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
}

int64_t tool_named_size(const std::string &name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) {
        platform_errno_from_last_error();
        return -1;
    }
    return static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

bool tool_same_file(int fd, const std::string &name) {
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    if (!file_information(handle_of(fd), &held)) return false;
    HANDLE handle = CreateFileA(name.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = file_information(handle, &named);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return known && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

const char *tool_path_separators() { return "\\/:"; }

ToolFileKind tool_file_kind(const std::string &name) {
    // Devices (NUL, CON) and pipes first: they may have attributes too.
    if (platform_is_special_file(name.c_str())) return ToolFileKind::other;
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        platform_errno_from_last_error();
        return ToolFileKind::missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ToolFileKind::directory
                                                        : ToolFileKind::regular;
}

std::string tool_make_folders(const std::string &path) {
    // Each prefix ending before a separator, then the whole: a drive ("C:")
    // or a share's root fails as existing or is skipped as it is.
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '\\' && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (part.empty() || part.back() == ':' || part.back() == '\\' || part.back() == '/')
            continue;
        if (CreateDirectoryA(part.c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
            // There already, or a root the caller may not create in.
            const DWORD attributes = GetFileAttributesA(part.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
        }
        SetLastError(error);
        platform_errno_from_last_error();
        return std::strerror(errno);
    }
    return {};
}

#endif
