// The only code that knows the operating system. One implementation per
// platform: platform_posix.cpp and platform_win32.cpp.
#pragma once

#include "tivra1.h"

#include <cstddef>
#include <cstdio>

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
void platform_temp_dir(char *buffer, size_t size);

// Creates a new file for binary writing, failing (errno EEXIST) when the
// name exists, never following a link.
FILE *platform_create_exclusive(const char *name);
// Renames `from` over `to`, replacing an existing file.
bool platform_replace_file(const char *from, const char *to);
// True when the name exists and is not a regular file (a device, a pipe).
bool platform_is_special_file(const char *name);
unsigned long platform_process_id();
