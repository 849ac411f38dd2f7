#include "platform/platform.h"

#if defined(_WIN32)

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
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

// errno for the Win32 error of a failed file call, as the C runtime would set it.
void set_errno_from_last_error() {
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: errno = ENOENT; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    default: errno = EIO; break;
    }
}

// Expands one "%name%" text into buffer; false when the variable is not set
// (the text comes back unexpanded), empty, or longer than the buffer.
bool expand_variable(const char *pattern, char *buffer, DWORD size) {
    DWORD needed = ExpandEnvironmentStringsA(pattern, buffer, size);
    if (needed == 0 || needed > size) return false;
    return lstrcmpiA(buffer, pattern) != 0 && buffer[0] != '\0';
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
// A value that does not fit the 256-byte work area counts as not set.
void platform_temp_dir(char *buffer, size_t size) {
    char dir[256];
    if (!expand_variable("%temp%", dir, sizeof dir) && !expand_variable("%tmp%", dir, sizeof dir))
        std::strcpy(dir, "C:\\");
    std::string text = dir;
    if (text.back() != '\\') text += '\\';
    if (!copy_out(text, buffer, size)) copy_out("C:\\", buffer, size);
}

FILE *platform_create_exclusive(const char *name) {
    // CREATE_NEW fails when anything, a link included, already has the name.
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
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

bool platform_replace_file(const char *from, const char *to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    set_errno_from_last_error();
    return false;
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

#endif
