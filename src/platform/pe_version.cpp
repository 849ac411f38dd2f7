// PE/COFF layout as documented for Windows executables: DOS header with the
// offset of the PE signature at 0x3C, COFF file header, optional header
// (PE32 or PE32+) whose third data directory locates the resource tree,
// section table mapping relative virtual addresses to file offsets, and a
// resource tree of three levels: type, name, language.
#include "platform/pe_version.h"

#include <climits>
#include <cstring>

namespace {

constexpr uint16_t dos_magic = 0x5A4D;        // "MZ"
constexpr uint32_t pe_signature = 0x00004550; // "PE\0\0"
constexpr uint16_t pe32_magic = 0x10B;
constexpr uint16_t pe32_plus_magic = 0x20B;
constexpr uint32_t resource_directory_index = 2;
constexpr uint32_t rt_version = 16;
constexpr uint32_t version_resource_id = 1; // VS_VERSION_INFO
constexpr uint32_t subdirectory_flag = 0x80000000u;
constexpr uint32_t fixed_info_signature = 0xFEEF04BDu;
constexpr size_t fixed_info_bytes = 52;
constexpr size_t section_header_bytes = 40;

uint16_t get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool read_at(FILE *stream, uint64_t offset, void *out, size_t bytes) {
    if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
    if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, bytes, stream) == bytes;
}

struct Sections {
    uint64_t table; // file offset of the section table
    uint16_t count;
};

// File offset of a relative virtual address, and how many bytes of the
// section's raw data follow it there.
bool map_rva(FILE *stream, const Sections &sections, uint32_t rva, uint64_t *offset,
             uint64_t *available) {
    for (uint16_t i = 0; i < sections.count; ++i) {
        unsigned char header[section_header_bytes];
        if (!read_at(stream, sections.table + uint64_t{i} * section_header_bytes, header,
                     sizeof header))
            return false;
        const uint32_t address = get32(header + 12);
        const uint32_t raw_size = get32(header + 16);
        const uint32_t raw_offset = get32(header + 20);
        if (rva >= address && rva - address < raw_size) {
            *offset = uint64_t{raw_offset} + (rva - address);
            *available = raw_size - (rva - address);
            return true;
        }
    }
    return false;
}

struct ResourceTree {
    uint64_t root;  // file offset of the root directory
    uint64_t limit; // bytes of the tree that may be read from there
};

// Follows the entry of `id` (or the first entry when `any` is set) of the
// directory at `directory`, relative to the root. Gives the entry's target,
// still carrying the subdirectory flag.
bool find_entry(FILE *stream, const ResourceTree &tree, uint32_t directory, uint32_t id, bool any,
                uint32_t *target) {
    unsigned char header[16];
    if (uint64_t{directory} + sizeof header > tree.limit ||
        !read_at(stream, tree.root + directory, header, sizeof header))
        return false;
    const uint32_t entries = uint32_t{get16(header + 12)} + get16(header + 14);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t at = uint64_t{directory} + sizeof header + uint64_t{i} * 8;
        unsigned char entry[8];
        if (at + sizeof entry > tree.limit || !read_at(stream, tree.root + at, entry, sizeof entry))
            return false;
        const uint32_t name = get32(entry);
        if (any || ((name & subdirectory_flag) == 0 && name == id)) {
            *target = get32(entry + 4);
            return true;
        }
    }
    return false;
}

} // namespace

size_t pe_version_resource(FILE *stream, unsigned char *buffer, size_t size) {
    if (stream == nullptr || buffer == nullptr || size == 0) return 0;

    unsigned char dos[64];
    if (!read_at(stream, 0, dos, sizeof dos) || get16(dos) != dos_magic) return 0;
    const uint64_t pe = get32(dos + 0x3C);

    unsigned char file_header[24]; // signature + COFF file header
    if (!read_at(stream, pe, file_header, sizeof file_header) || get32(file_header) != pe_signature)
        return 0;
    const Sections sections{pe + sizeof file_header + get16(file_header + 20),
                            get16(file_header + 6)};
    const uint16_t optional_size = get16(file_header + 20);

    // The optional header up to the resource directory entry.
    unsigned char optional[136];
    const size_t optional_read = optional_size < sizeof optional ? optional_size : sizeof optional;
    if (optional_read < 2 || !read_at(stream, pe + sizeof file_header, optional, optional_read))
        return 0;
    size_t count_at, directories_at;
    switch (get16(optional)) {
    case pe32_magic: count_at = 92, directories_at = 96; break;
    case pe32_plus_magic: count_at = 108, directories_at = 112; break;
    default: return 0;
    }
    const size_t entry_at = directories_at + resource_directory_index * 8;
    if (entry_at + 8 > optional_read || get32(optional + count_at) <= resource_directory_index)
        return 0;
    const uint32_t tree_rva = get32(optional + entry_at);
    const uint32_t tree_size = get32(optional + entry_at + 4);

    ResourceTree tree{};
    uint64_t tree_available = 0;
    if (tree_size == 0 || !map_rva(stream, sections, tree_rva, &tree.root, &tree_available))
        return 0;
    tree.limit = tree_size < tree_available ? tree_size : tree_available;

    uint32_t names = 0, languages = 0, data = 0;
    if (!find_entry(stream, tree, 0, rt_version, false, &names) || (names & subdirectory_flag) == 0)
        return 0;
    if (!find_entry(stream, tree, names & ~subdirectory_flag, version_resource_id, false,
                    &languages) ||
        (languages & subdirectory_flag) == 0)
        return 0;
    if (!find_entry(stream, tree, languages & ~subdirectory_flag, 0, true, &data) ||
        (data & subdirectory_flag) != 0)
        return 0;

    unsigned char data_entry[16]; // data RVA, size, code page, reserved
    if (uint64_t{data} + sizeof data_entry > tree.limit ||
        !read_at(stream, tree.root + data, data_entry, sizeof data_entry))
        return 0;
    const uint32_t resource_size = get32(data_entry + 4);
    uint64_t offset = 0, available = 0;
    if (resource_size == 0 || !map_rva(stream, sections, get32(data_entry), &offset, &available))
        return 0;
    const size_t bytes = resource_size < size ? resource_size : size;
    if (bytes > available || !read_at(stream, offset, buffer, bytes)) return 0;
    return bytes;
}

bool version_fixed_info(const unsigned char *block, size_t size, VersionFixedInfo *out) {
    // VS_VERSIONINFO: wLength, wValueLength, wType, then the key in UTF-16
    // with its terminating zero, padding to a 32-bit boundary, the value.
    constexpr char key[] = "VS_VERSION_INFO";
    constexpr size_t key_at = 6;
    constexpr size_t key_chars = sizeof key; // terminating zero included
    if (block == nullptr || size < key_at) return false;
    const size_t length = get16(block);
    const size_t limit = length < size ? length : size;
    const size_t value_at = (key_at + key_chars * 2 + 3) & ~size_t{3};
    if (get16(block + 2) < fixed_info_bytes || value_at + fixed_info_bytes > limit) return false;
    for (size_t i = 0; i < key_chars; ++i)
        if (get16(block + key_at + i * 2) != static_cast<unsigned char>(key[i])) return false;
    const unsigned char *value = block + value_at;
    if (get32(value) != fixed_info_signature) return false;
    out->file_ms = get32(value + 8);
    out->file_ls = get32(value + 12);
    out->product_ms = get32(value + 16);
    out->product_ls = get32(value + 20);
    return true;
}
