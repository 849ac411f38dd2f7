#include "platform/platform.h"

#if defined(_WIN32)

#include "platform/win32_errors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <string>
#include <thread>
#include <windows.h>

namespace {
bool is_plain_name(const char *name) {
    return name != nullptr && *name != '\0' && std::strpbrk(name, "\\/:") == nullptr;
}

bool is_file(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string with_separator(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

std::string directory_of(HMODULE module) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    std::string text(path, length);
    size_t slash = text.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    return text.substr(0, slash + 1);
}

// The module holding this code: tivra1.dll, or the program it is linked into.
std::string own_directory() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&platform_probe_module), &self))
        return {};
    return directory_of(self);
}

std::string system_directory() {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    return with_separator(std::string(path, length));
}

bool copy_out(const std::string &text, char *buffer, size_t size) {
    if (buffer == nullptr || text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

enum class Expanded { value, unset, too_long };

// Expands one "%name%" text into buffer: unset when the variable is not set
// (the text comes back unexpanded) or empty.
Expanded expand_variable(const char *pattern, char *buffer, DWORD size) {
    DWORD needed = ExpandEnvironmentStringsA(pattern, buffer, size);
    if (needed == 0) return Expanded::unset;
    if (needed > size) return Expanded::too_long;
    return lstrcmpiA(buffer, pattern) != 0 && buffer[0] != '\0' ? Expanded::value : Expanded::unset;
}
} // namespace

// A support library's file: in the directory holding this library, the
// application's directory or the system directory. The current directory
// and PATH are never searched, so a stray file there cannot make a format
// look supported.
bool platform_find_module(const char *name, char *buffer, size_t size) {
    if (!is_plain_name(name)) return false;
    const std::string dirs[] = {own_directory(), directory_of(nullptr), system_directory()};
    for (const std::string &dir : dirs) {
        if (!dir.empty() && is_file(dir + name)) return copy_out(dir + name, buffer, size);
    }
    return false;
}

// Loads the library as a data file, which maps it without running any of its
// code, and frees it at once. A file found by platform_find_module is loaded
// by its full path; otherwise the loader's safe default directories are
// searched, which adds those the application registered with AddDllDirectory.
bool platform_probe_module(const char *name) {
    if (!is_plain_name(name)) return false;
    char path[MAX_PATH];
    HMODULE module = nullptr;
    if (platform_find_module(name, path, sizeof path)) {
        module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    } else {
        module = LoadLibraryExA(name, nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    if (module == nullptr) return false;
    FreeLibrary(module);
    return true;
}

// GetFileVersionInfoA cuts a longer resource at `size` bytes. The block's
// root, "\" (one backslash), must come from VerQueryValueA and lie within
// what was fetched. The result is the block's own length (its first word)
// up to `size`.
size_t platform_version_info(const char *name, void *buffer, size_t size) {
    char path[MAX_PATH];
    if (buffer == nullptr || size < sizeof(WORD) || size > MAXDWORD ||
        !platform_find_module(name, path, sizeof path))
        return 0;
    if (!GetFileVersionInfoA(path, 0, static_cast<DWORD>(size), buffer)) return 0;
    WORD length = 0;
    std::memcpy(&length, buffer, sizeof length);
    const size_t fetched = length < size ? length : size;
    void *root = nullptr;
    UINT root_size = 0;
    if (!VerQueryValueA(buffer, "\\", &root, &root_size) || root == nullptr ||
        root_size < sizeof(VS_FIXEDFILEINFO))
        return 0;
    const auto *start = static_cast<const unsigned char *>(buffer);
    const auto *fixed = static_cast<const unsigned char *>(root);
    if (fixed < start || static_cast<size_t>(fixed - start) + sizeof(VS_FIXEDFILEINFO) > fetched)
        return 0;
    return fetched;
}

void platform_unload_module(PicModule module) {
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

// GMEM_FIXED: the handle is the block's address.
void *platform_global_alloc(size_t bytes) {
    return reinterpret_cast<void *>(GlobalAlloc(GMEM_FIXED, bytes == 0 ? 1 : bytes));
}

void platform_global_free(void *block) {
    if (block != nullptr) GlobalFree(reinterpret_cast<HGLOBAL>(block));
}

void platform_message_box(const char *text, const char *caption) {
    MessageBoxA(GetFocus(), text, caption, MB_OK | MB_ICONERROR);
}

// TEMP, else TMP, else the root of drive C, always ending in a backslash.
// A value that does not fit the 256-byte work area gives no folder at all.
bool platform_temp_dir(char *buffer, size_t size) {
    char dir[256];
    Expanded found = expand_variable("%temp%", dir, sizeof dir);
    if (found == Expanded::unset) found = expand_variable("%tmp%", dir, sizeof dir);
    if (found == Expanded::unset) std::strcpy(dir, "C:\\");
    std::string text = dir;
    if (text.back() != '\\') text += '\\';
    if (found != Expanded::too_long && copy_out(text, buffer, size)) return true;
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return false;
}

FILE *platform_create_exclusive(const char *name) {
    // CREATE_NEW fails when anything, a link included, already has the name.
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        platform_errno_from_last_error();
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(name);
        return nullptr;
    }
    FILE *stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        DeleteFileA(name);
    }
    return stream;
}

namespace {
// The name in the system's wide form, made absolute and given the "\\?\"
// prefix, so that a temporary name beside a file whose own name fits
// MAX_PATH still works. Names that are not plain paths (devices) stay as
// they are.
std::wstring long_form(const char *name) {
    const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (got == 0 || got >= needed) return wide;
    full.resize(got);
    if (full.rfind(L"\\\\.\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string narrow(const std::wstring &wide) {
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

std::wstring folder_of(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

FILE *stream_of(HANDLE handle, int flags, const char *mode) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EIO;
        return nullptr;
    }
    FILE *stream = _fdopen(fd, mode);
    if (stream == nullptr) _close(fd);
    return stream;
}

HANDLE handle_of(FILE *stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }
} // namespace

bool platform_replace_file(const char *from, const char *to) {
    if (MoveFileExW(long_form(from).c_str(), long_form(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    platform_errno_from_last_error();
    return false;
}

bool platform_remove_file(const char *name) {
    if (DeleteFileW(long_form(name).c_str())) return true;
    platform_errno_from_last_error();
    return false;
}

bool platform_resolve_output(const char *name, PlatformTarget *target) {
    *target = PlatformTarget{};
    target->path = name;
    // Devices (NUL, CON) and pipes are written in place, by the name given.
    if (platform_is_special_file(name)) {
        target->exists = target->direct = true;
        return true;
    }
    std::wstring path = long_form(name);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        platform_errno_from_last_error();
        return false;
    }
    target->exists = true;
    HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        // A symbolic link: the file it names is the one written.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            wchar_t final_path[32768];
            const DWORD got =
                GetFinalPathNameByHandleW(handle, final_path, 32768, FILE_NAME_NORMALIZED);
            if (got > 0 && got < 32768) {
                target->path = narrow(final_path);
                attributes = GetFileAttributesW(final_path);
            }
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(handle, &info)) target->shared = info.nNumberOfLinks > 1;
        CloseHandle(handle);
    }
    target->directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!target->directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        target->writable = false;
        target->access_error = EACCES;
    }
    return true;
}

FILE *platform_open_direct(const char *path) { return std::fopen(path, "wb"); }

FILE *platform_create_temp(const char *beside, std::string *temp_name) {
    temp_name->clear();
    const std::wstring folder = folder_of(long_form(beside));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string text = platform_random_text();
        const std::wstring name =
            folder + L"\\.tv" + std::wstring(text.begin(), text.end()) + L".tmp";
        // Removable while open: a program's interrupt handler removes the
        // recorded temporary files (pic_remove_temps) while a write is under
        // way; the name then goes when the process ends.
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            FILE *stream = stream_of(handle, _O_RDWR | _O_BINARY, "w+b");
            if (stream == nullptr) {
                DeleteFileW(name.c_str());
                return nullptr;
            }
            *temp_name = narrow(name);
            return stream;
        }
        platform_errno_from_last_error();
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

FILE *platform_unnamed_temp(const char *, std::string *open_name) {
    // Every file has a name here; a file made to be deleted when closed
    // cannot be written again by that name.
    open_name->clear();
    errno = ENOSYS;
    return nullptr;
}

bool platform_name_temp(FILE *, const char *, std::string *temp_name) {
    return !temp_name->empty();
}

void platform_copy_attributes(FILE *stream, const char *path) {
    const DWORD attributes = GetFileAttributesW(long_form(path).c_str());
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kept) == 0) return;
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes & kept;
    std::fflush(stream);
    SetFileInformationByHandle(handle_of(stream), FileBasicInfo, &info, sizeof info);
}

namespace {
std::atomic<bool (*)(uint64_t, uint64_t)> copy_hook{nullptr};

bool set_length(HANDLE handle, uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}
} // namespace

void platform_on_copy_block(bool (*hook)(uint64_t, uint64_t)) { copy_hook.store(hook); }

bool platform_copy_into(FILE *stream, const char *path, bool *damaged) {
    *damaged = false;
    HANDLE handle = CreateFileW(long_form(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        platform_errno_from_last_error();
        return false;
    }
    bool good = std::fflush(stream) == 0;
    LARGE_INTEGER had{}, length{};
    good = good && GetFileSizeEx(handle, &had) && GetFileSizeEx(handle_of(stream), &length);
    // The new length is taken before any old byte changes: a full disk
    // fails here, and the old length is given back.
    if (good && length.QuadPart > had.QuadPart &&
        !set_length(handle, static_cast<uint64_t>(length.QuadPart))) {
        platform_errno_from_last_error();
        set_length(handle, static_cast<uint64_t>(had.QuadPart));
        good = false;
    }
    good = good && std::fseek(stream, 0, SEEK_SET) == 0;
    const uint64_t total = good ? static_cast<uint64_t>(length.QuadPart) : 0;
    uint64_t done = 0;
    unsigned char block[65536];
    while (good) {
        const size_t got = std::fread(block, 1, sizeof block, stream);
        bool (*hook)(uint64_t, uint64_t) = copy_hook.load();
        if (got > 0 && hook != nullptr && !hook(done, total)) {
            errno = EIO;
            good = false;
            break;
        }
        DWORD written = 0;
        if (got > 0) *damaged = true;
        if (got > 0 && (!WriteFile(handle, block, static_cast<DWORD>(got), &written, nullptr) ||
                        written != got)) {
            platform_errno_from_last_error();
            good = false;
        }
        done += got;
        if (got < sizeof block) {
            good = good && std::ferror(stream) == 0;
            break;
        }
    }
    if (!good && !*damaged && had.QuadPart < length.QuadPart)
        set_length(handle, static_cast<uint64_t>(had.QuadPart)); // the room taken, given back
    if (good && length.QuadPart < had.QuadPart) {
        good = set_length(handle, total);
        if (!good) platform_errno_from_last_error();
    }
    if (!CloseHandle(handle) && good) {
        platform_errno_from_last_error();
        good = false;
    }
    if (good) *damaged = false;
    return good;
}

namespace {
std::atomic<int> interrupt_holds{0};
std::atomic<int> deferred_signal{0};

// Ctrl-C and Ctrl-Break while an output is being put in place: taken as
// handled, and raised again at the last release.
BOOL WINAPI hold_console(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && interrupt_holds.load() > 0) {
        deferred_signal.store(SIGINT);
        return TRUE;
    }
    return FALSE;
}
} // namespace

void platform_hold_interrupts() {
    static const bool installed = SetConsoleCtrlHandler(hold_console, TRUE) != 0;
    (void)installed;
    interrupt_holds.fetch_add(1);
}

void platform_release_interrupts() {
    if (interrupt_holds.fetch_sub(1) != 1) return;
    const int sig = deferred_signal.exchange(0);
    if (sig != 0) std::raise(sig);
}

bool platform_defer_interrupt(int sig) {
    deferred_signal.store(sig);
    if (interrupt_holds.load() > 0) return true;
    deferred_signal.store(0);
    return false;
}

// Only disk files that are not folders are opened.
FILE *platform_open_input(const char *name, bool *not_regular) {
    *not_regular = false;
    HANDLE handle =
        CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        platform_errno_from_last_error();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        *not_regular = true;
        errno = EINVAL;
        return nullptr;
    }
    return stream_of(handle, _O_RDONLY | _O_BINARY, "rb");
}

// Devices (NUL, CON, COM1) and pipes: anything whose handle is not a disk file.
bool platform_is_special_file(const char *name) {
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN;
}

unsigned long platform_process_id() { return GetCurrentProcessId(); }

bool platform_entropy(void *buffer, size_t size) {
    try {
        std::random_device device;
        auto *at = static_cast<unsigned char *>(buffer);
        for (size_t i = 0; i < size; i += sizeof(unsigned)) {
            const unsigned drawn = device();
            std::memcpy(at + i, &drawn, size - i < sizeof drawn ? size - i : sizeof drawn);
        }
        return true;
    } catch (...) {
        return false;
    }
}

unsigned platform_processor_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// Windows writes a replaced file's data back on its own schedule.
uint64_t platform_start_writeback(FILE *, uint64_t from) { return from; }
bool platform_file_identity(FILE *, uint64_t[2]) { return false; }

bool platform_write_all(int fd, const void *data, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const unsigned part = size > (1u << 30) ? 1u << 30 : static_cast<unsigned>(size);
        const int done = _write(fd, bytes, part);
        if (done <= 0) {
            // The C runtime calls a pipe closed by its reader EINVAL.
            const DWORD error = GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                error == ERROR_PIPE_NOT_CONNECTED)
                errno = EPIPE;
            return false;
        }
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

// One file has one volume serial number and file index, whatever its name.
// A name that opens nothing the system can tell this of (a device) may be
// the same.
bool platform_may_be_same_file(FILE *input, const char *name) {
    BY_HANDLE_FILE_INFORMATION in{}, out{};
    const intptr_t raw = _get_osfhandle(_fileno(input));
    if (raw == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(raw), &in)) return true;
    const std::wstring path = long_form(name);
    if (path.empty()) return true;
    HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    const bool known = GetFileInformationByHandle(handle, &out) != 0;
    CloseHandle(handle);
    return !known ||
           (in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
            in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow);
}

bool platform_copy_descriptor(int from, int to) {
    unsigned char block[65536];
    for (;;) {
        const int got = _read(from, block, sizeof block);
        if (got == 0) return true;
        if (got < 0 || !platform_write_all(to, block, static_cast<size_t>(got))) return false;
    }
}

#endif
