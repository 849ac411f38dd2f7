// The version resource of a Windows executable image (PE file), read
// without loading it: what a POSIX build uses in place of
// GetFileVersionInfoA / VerQueryValueA. Every offset and length comes from
// the file and is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Copies the file's version resource (type RT_VERSION, id 1, first
// language) into `buffer`: at most `size` bytes, a longer resource is cut
// there. Returns the number of bytes copied; 0 when the stream is not a PE
// image, has no version resource, or a structure on the way points outside
// the file or its section.
size_t pe_version_resource(FILE *stream, unsigned char *buffer, size_t size);

// The fixed part of a version resource (VS_FIXEDFILEINFO) as the root
// block "\" gives it.
struct VersionFixedInfo {
    uint32_t file_ms, file_ls;
    uint32_t product_ms, product_ls;
};

// Finds the VS_FIXEDFILEINFO of a VS_VERSIONINFO block of which `size`
// bytes are at hand. False when the block is cut before it ends, its key
// is not "VS_VERSION_INFO", it carries no fixed part, or the fixed part's
// signature is wrong.
bool version_fixed_info(const unsigned char *block, size_t size, VersionFixedInfo *out);
