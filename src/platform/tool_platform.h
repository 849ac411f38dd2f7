// What the tivra tool asks of the system besides platform.h: its standard
// streams and terminal, the end of a run from outside, and the files it
// keeps open by descriptor (its temporary files, standard input's copy).
// One implementation per platform: tool_platform_posix.cpp and
// tool_platform_win32.cpp. Linked into the tool only, never the shared
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// --- Standard streams and the terminal ------------------------------------

// Opens the null device on each of descriptors 0-2 that is closed, so that
// no file the run opens takes the place of a standard stream. Windows: the
// three are then put in binary mode, so pictures and text pass as bytes
// (no CR added before LF, no Ctrl-Z taken for the end).
void tool_prepare_standard_streams();
// True when descriptor 1 or 2 is a terminal (a console on Windows, where
// the bar's escape sequences are switched on for descriptor 2; a console
// that cannot show them counts as none).
bool tool_is_terminal(int fd);
// Columns of the terminal on descriptor 2; 80 when unknown or narrower
// than 21.
int tool_terminal_columns();

// --- The end of a run from outside ----------------------------------------

// Calls `handler` with a signal number when the run is stopped from outside:
// POSIX SIGINT, SIGTERM, SIGHUP and SIGPIPE, each only where it is not
// ignored (a run under nohup keeps ignoring hang-ups); Windows the console's
// Ctrl-C and Ctrl-Break (SIGINT) and its closing, log-off and shut-down
// (SIGTERM), and the same signals raised inside the process (an interrupt
// held off by platform_hold_interrupts is raised again). The handler may run
// on any thread and must use only the calls below and the library's
// pic_defer_interrupt and pic_remove_temps. Installed once; later calls do
// nothing.
void tool_on_stop(void (*handler)(int sig));
// True for the signal of a write to a pipe no one reads.
bool tool_stop_is_broken_pipe(int sig);
// Writes `text` to descriptor 2 with no buffering; safe in the handler.
void tool_write_error_now(const char *text);
// Ends the process at once with `status`, running nothing more.
[[noreturn]] void tool_exit_now(int status);
// Waits until the process ends (for a second handler while the first one
// removes the files).
[[noreturn]] void tool_wait_for_end();

// --- Files by descriptor --------------------------------------------------

// The process's number, for temporary names.
unsigned long tool_process_id();
// The folder for the tool's temporary files, ending in the path separator.
// POSIX: TMPDIR, else /tmp. Windows: TEMP, else TMP, else C:\ (as
// platform_temp_dir).
std::string tool_temp_folder();
// A new file in `folder` that never has a name, open for reading and
// writing, and *name the name that opens it while it is open
// (/proc/self/fd/N): it ends with the process however that ends. -1 where
// the system cannot make one or has no such names (Windows).
int tool_unnamed_temp(const std::string &folder, std::string *name);
// Creates `name` for reading and writing, failing (errno EEXIST) when it
// exists; readable and writable by its owner only, not inherited by child
// processes. Windows: other openers may read, write, rename over or remove
// it meanwhile. -1 (errno set) on failure.
int tool_create_new(const std::string &name);
// Opens an existing file for reading; -1 (errno set) on failure.
int tool_open_read(const std::string &name);
// Opens an existing file for reading and writing, refusing a symbolic link;
// -1 on failure.
int tool_open_update(const std::string &name);
void tool_close(int fd);
// Closes `fd`, which has the file `name` open, and removes `name` (in the
// order the system allows: POSIX removes first, Windows closes first).
void tool_close_and_remove(int fd, const std::string &name);
// True where a file this process holds open may be renamed over (POSIX).
// Windows refuses that: a temporary file another writer replaces by name is
// closed first.
bool tool_may_replace_open_file();
// Removes a file by name; false (errno set) on failure.
bool tool_remove(const std::string &name);
// One read or write at the descriptor's position: the bytes moved, 0 at the
// end of input, -1 (errno set) on failure.
std::ptrdiff_t tool_read(int fd, void *buffer, size_t size);
std::ptrdiff_t tool_write(int fd, const void *data, size_t size);
// Reads or writes exactly `size` bytes at `offset`, leaving the descriptor's
// position where it was; false otherwise.
bool tool_read_at(int fd, void *buffer, size_t size, uint64_t offset);
bool tool_write_at(int fd, const void *data, size_t size, uint64_t offset);
// True where an open descriptor has a name that opens it again
// (/proc/self/fd/N on Linux); tool_descriptor_name gives it.
bool tool_has_descriptor_names();
std::string tool_descriptor_name(int fd);
// The length of the regular file open as `fd`; -1 for anything else.
int64_t tool_file_size(int fd);
// The length of whatever `fd` has open, as the system tells it (a pipe's
// may be 0); -1 when it cannot be had.
int64_t tool_descriptor_size(int fd);
// The length of the file `name`; -1 (errno set) when it cannot be had.
int64_t tool_named_size(const std::string &name);
// True when `name` names the very file open as `fd`.
bool tool_same_file(int fd, const std::string &name);

// --- Files by name --------------------------------------------------------

// The characters that end a folder's part of a name: the slash; on Windows
// also the backslash and the drive's colon.
const char *tool_path_separators();

enum class ToolFileKind { missing, regular, directory, other };
// What `name` is; `missing` (errno set) when it cannot be told. `other` is a
// device, pipe or socket.
ToolFileKind tool_file_kind(const std::string &name);
// Creates the folder `path` with every missing parent. Empty when it was
// made or was there, else the system's reason.
std::string tool_make_folders(const std::string &path);
