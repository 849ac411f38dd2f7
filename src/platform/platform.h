// The only code that knows the operating system. One implementation per
// platform: platform_posix.cpp and platform_win32.cpp.
#pragma once

#include "tivra1.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Whether a support library of this file name can be found. Never runs the
// library's code. POSIX: a file of that name in the directory holding
// libtivra1, or in a directory listed in TIVRA_LIBRARY_PATH.
bool platform_probe_module(const char *name);
// Unloads a module handle left in a record.
void platform_unload_module(PicModule module);
// Full path of a support library found as platform_probe_module finds it,
// into buffer; false when absent.
bool platform_find_module(const char *name, char *buffer, size_t size);

// Fetches the version resource (the VS_VERSIONINFO block) of the support
// library `name`, found as platform_probe_module finds it, into `buffer`:
// at most `size` bytes, a longer resource is cut there. Returns the number
// of bytes fetched, 0 when the library or its resource is absent. Nothing
// of the library runs. Windows: GetFileVersionInfoA(name, 0, size, buffer),
// giving `size` (or the resource's smaller size) on success. POSIX: the
// resource read from the PE file (platform/pe_version.h).
size_t platform_version_info(const char *name, void *buffer, size_t size);

// Blocks handed to callers (Windows global memory, fixed).
void *platform_global_alloc(size_t bytes);
void platform_global_free(void *block);

// The refusal message: a message box on Windows, stderr elsewhere.
void platform_message_box(const char *text, const char *caption);

// The temporary directory, ending in the path separator, into buffer
// (at least 256 bytes). POSIX: TEMP, then TMP, then TMPDIR, then "/tmp/".
// False (and an empty buffer) when the chosen folder's name does not fit:
// the caller never silently gets another folder.
bool platform_temp_dir(char *buffer, size_t size);

// Creates a new file for binary writing, failing (errno EEXIST) when the
// name exists, never following a link.
FILE *platform_create_exclusive(const char *name);
// Renames `from` over `to`, replacing an existing file.
bool platform_replace_file(const char *from, const char *to);
// Removes a file made by platform_create_temp or platform_name_temp.
bool platform_remove_file(const char *name);
// True when the name exists and is not a regular file (a device, a pipe).
bool platform_is_special_file(const char *name);
unsigned long platform_process_id();
// Processors this process may run on (its affinity where the system has
// one), at least 1.
unsigned platform_processor_count();
// Fills `buffer` from the system's entropy source; false when none can be
// had (the bytes are then left unspecified).
bool platform_entropy(void *buffer, size_t size);
// False only when `name` is known to be another file than the one `input`
// reads (or names nothing yet): a writer may then write it while `input` is
// still being read.
bool platform_may_be_same_file(FILE *input, const char *name);

// Output files. An output name is first resolved to the file it names
// (symbolic links followed); core/fileio.h decides from these facts how the
// bytes get there.
struct PlatformTarget {
    std::string path;       // the name with its links followed
    bool exists = false;    // something of that name exists
    bool directory = false; // ... and it is a folder
    bool direct = false;    // a device, pipe, socket or pseudo-file-system entry: written in place
    bool writable = true;   // an existing regular file the caller may write (errno kept when not)
    int access_error = 0;   // errno of the failed write check
    bool shared = false;    // an existing regular file with more than one hard link
};
// False (errno set) when the name cannot be resolved: a loop of links, a
// name too long.
bool platform_resolve_output(const char *name, PlatformTarget *target);
// Opens `path` for writing in place, creating or truncating it as "wb"
// does; a pipe without a reader fails at once (ENXIO) instead of waiting.
FILE *platform_open_direct(const char *path);
// A new temporary file in the folder of `beside`, open for reading and
// writing. Where the system allows it the file has no name yet (so a killed
// process leaves nothing) and *temp_name is empty; otherwise it is a short
// hidden name of fixed length, created exclusively.
FILE *platform_create_temp(const char *beside, std::string *temp_name);
// A new file in `folder` (ending in the path separator) that never has a
// name, open for reading and writing: it ends with the process however that
// ends. *open_name receives a name that opens it again while it is open
// (Linux: /proc/self/fd/N). Null (errno set) where the system cannot make
// one.
FILE *platform_unnamed_temp(const char *folder, std::string *open_name);
// Gives a complete temporary file a name beside `beside`; nothing to do
// when it has one. False (errno set) on failure.
bool platform_name_temp(FILE *stream, const char *beside, std::string *temp_name);
// Gives the temporary file the permission bits (attributes on Windows), and
// where the process may set them the owner and group and the extended
// attributes (access control lists among them), of the existing `path`.
void platform_copy_attributes(FILE *stream, const char *path);
// Copies the whole of `stream` from its start into the existing file
// `path`, over its old bytes. The new length is reserved first, so a full
// disk fails before any old byte changes; a longer old file is cut to the
// new length last. False (errno set) on failure, with *damaged set when the
// file had already been changed (a write failing midway).
bool platform_copy_into(FILE *stream, const char *path, bool *damaged);
// Test hook: called after each block platform_copy_into writes, with the
// bytes written so far and the total; returning false fails the next write
// (errno EIO). Null to stop.
void platform_on_copy_block(bool (*hook)(uint64_t done, uint64_t total));

// Interrupts held off while a file changes in a way a signal must not cut
// short (an existing file being rewritten, a temporary name being made and
// recorded). Nested holds count; the calling thread's SIGINT, SIGTERM,
// SIGHUP and SIGPIPE (the console's Ctrl-C on Windows) wait until the last
// release, and a signal another thread's handler deferred meanwhile
// (platform_defer_interrupt) is raised again then.
void platform_hold_interrupts();
void platform_release_interrupts();
// For a signal handler, first thing: true when some thread holds interrupts;
// `sig` is then raised again at the last release and the handler returns.
// Safe in a signal handler.
bool platform_defer_interrupt(int sig);

// Opens a regular file for binary reading. Anything else (a folder, a
// device, a pipe, a socket) is refused at once, never read or waited on:
// null with *not_regular set.
FILE *platform_open_input(const char *name, bool *not_regular);
// Writes all `size` bytes to the descriptor, retrying interrupted and short
// writes. False (errno set) on failure.
bool platform_write_all(int fd, const void *data, size_t size);
// Copies everything readable from descriptor `from` to `to`, in large
// blocks. False (errno set) when a read or write fails.
bool platform_copy_descriptor(int from, int to);
// Asks the system to start writing to disk what `stream` (unbuffered) holds
// from offset `from` to its position, without waiting for it; returns that
// position (`from` when nothing was asked).
uint64_t platform_start_writeback(FILE *stream, uint64_t from);
// The device and file number of the regular file open as `stream`; false
// for anything else, or where start_writeback has nothing to do.
bool platform_file_identity(FILE *stream, uint64_t identity[2]);
// 64 random bits for temporary names, fresh each call on every thread (one
// generator per process, seeded from the system's entropy source, the clock
// and the process id; never the C runtime's rand()).
uint64_t platform_random_draw();
// Eight characters for a temporary name: letters and digits, fresh each call.
std::string platform_random_text();
