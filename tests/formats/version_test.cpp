// tivraver and the PE version-resource reader, on small PE files built here.
#include "formats/formats.h"
#include "platform/pe_version.h"
#include "support/formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using tt::Bytes;
using tt::put16;
using tt::put32;

// A PE image with one section, ".rsrc", holding a resource tree with one
// version resource: type 16, id 1, language 0x409.
struct PeFile {
    Bytes bytes;
    size_t optional = 0; // file offset of the optional header
    size_t section = 0;  // of the section header
    size_t tree = 0;     // of the resource tree
    size_t block = 0;    // of the VS_VERSIONINFO block
    size_t block_size = 0;
};

// Differs from raw_offset on purpose of the layout: an address in the section becomes a file
// offset by subtracting 0x1000 and adding 0x200, and a reader that mixed the two up would miss the
// data.
constexpr uint32_t section_rva = 0x1000;
constexpr size_t raw_offset = 0x200;
// The three directories take 0x18 bytes each, up to 0x48, and the 16-byte data entry ends at 0x58.
constexpr size_t block_in_tree = 0x58;
// 6 bytes of header and 32 of key make 38, padded to 40; the fixed part adds 52.
constexpr size_t fixed_block_bytes = 92; // header, key, padding, VS_FIXEDFILEINFO

PeFile build_pe(uint32_t product_ms, uint32_t product_ls, size_t extra = 0,
                bool pe32_plus = false) {
    PeFile pe;
    Bytes &b = pe.bytes;
    b.assign(raw_offset, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    put32(b, 0x40, 0x00004550);                 // "PE\0\0"
    put16(b, 0x44, pe32_plus ? 0x8664 : 0x14C); // machine
    put16(b, 0x46, 1);                          // sections
    // 96 bytes of fields, or 112 for PE32+, followed by 16 data directories of 8 bytes each.
    const uint16_t optional_size = pe32_plus ? 240 : 224;
    put16(b, 0x54, optional_size);
    put16(b, 0x56, 0x2102); // a DLL
    // The signature at 0x40 takes 4 bytes and the file header 20, hence 0x58.
    pe.optional = 0x58;
    put16(b, pe.optional, pe32_plus ? 0x20B : 0x10B);
    const size_t count_at = pe32_plus ? 108 : 92;
    put32(b, pe.optional + count_at, 16);
    // The directories start 4 bytes after their count, and resources are number 2, so two 8-byte
    // entries are skipped. In a PE32 file this is optional + 112, an offset the malformed cases
    // below write to directly.
    const size_t resource_entry = pe.optional + count_at + 4 + 2 * 8;
    pe.section = pe.optional + optional_size;

    pe.block_size = fixed_block_bytes + extra;
    const size_t tree_size = block_in_tree + pe.block_size;
    // Rounds up to a multiple of 0x200. With no extra bytes the tree is 88 + 92 = 180 bytes and
    // takes 512 in the file; with 2000 extra it is 2180 and takes 2560.
    const size_t raw_size = (tree_size + 0x1FF) & ~size_t{0x1FF};
    put32(b, resource_entry, section_rva);
    put32(b, resource_entry + 4, static_cast<uint32_t>(tree_size));
    std::memcpy(&b[pe.section], ".rsrc", 5);
    put32(b, pe.section + 8, static_cast<uint32_t>(tree_size));
    put32(b, pe.section + 12, section_rva);
    put32(b, pe.section + 16, static_cast<uint32_t>(raw_size));
    put32(b, pe.section + 20, raw_offset);

    pe.tree = raw_offset;
    b.resize(raw_offset + raw_size, 0);
    const size_t t = pe.tree;
    // A directory has a 16-byte header with the count of named entries at 12 and of id entries at
    // 14; its first entry follows at 16.
    put16(b, t + 14, 1); // type directory: one id entry
    put32(b, t + 16, 16);
    // The top bit says that the entry leads to another directory; the other bits are an offset
    // from the start of the tree, not of the file.
    put32(b, t + 20, 0x80000000u | 0x18);
    put16(b, t + 0x18 + 14, 1); // name directory
    put32(b, t + 0x18 + 16, 1);
    put32(b, t + 0x18 + 20, 0x80000000u | 0x30);
    put16(b, t + 0x30 + 14, 1); // language directory
    put32(b, t + 0x30 + 16, 0x409);
    // Without the top bit the offset leads to a data entry, which ends the descent.
    put32(b, t + 0x30 + 20, 0x48);
    // Unlike the offsets above, this is an address in the loaded image: 0x1058, which lies at
    // 0x258 in the file.
    put32(b, t + 0x48, section_rva + block_in_tree); // data entry
    put32(b, t + 0x48 + 4, static_cast<uint32_t>(pe.block_size));

    pe.block = t + block_in_tree;
    const size_t v = pe.block;
    put16(b, v, static_cast<uint32_t>(pe.block_size));
    put16(b, v + 2, 52);
    const char key[] = "VS_VERSION_INFO";
    // sizeof counts the terminating zero, so 16 characters of two bytes each are written and end
    // at v + 38. The fixed part begins at the next multiple of four, v + 40.
    for (size_t i = 0; i < sizeof key; ++i)
        put16(b, v + 6 + 2 * i, static_cast<uint8_t>(key[i]));
    const size_t fixed = v + 40;
    put32(b, fixed, 0xFEEF04BDu);
    put32(b, fixed + 4, 0x00010000);
    put32(b, fixed + 8, 0x00090009); // file version, kept apart from the product version
    put32(b, fixed + 12, 0x00080008);
    put32(b, fixed + 16, product_ms);
    put32(b, fixed + 20, product_ls);
    // Changing values, so that bytes copied from the wrong place show up when the palette is
    // compared.
    for (size_t i = 0; i < extra; ++i)
        b[v + fixed_block_bytes + i] = static_cast<uint8_t>(i * 7 + 1);
    return pe;
}

class Tivraver : public ::testing::Test {
  protected:
    tt::TempDir libraries;
    // Must be declared after libraries, because members are built in that order and this one uses
    // the folder's path.
    ft::LibraryPath path{libraries.path.string()};

    void SetUp() override {
#if defined(_WIN32)
        GTEST_SKIP() << "Windows finds tivra.dll by its own search, not TIVRA_LIBRARY_PATH";
#endif
    }

    // The file stays in the folder after the call, so a later call sees it until it is overwritten
    // or removed.
    int version_of(const Bytes &file) {
        tt::write_file(libraries.file("tivra.dll"), file);
        tt::Pic pic;
        return tivraver(pic.get());
    }
};

TEST_F(Tivraver, ProductVersionOfTivraDll) {
    tt::Pic pic;
    // Has to come first, while the folder is still empty.
    EXPECT_EQ(tivraver(pic.get()), 0) << "absent";
    EXPECT_EQ(tivraver(nullptr), 0);

    EXPECT_EQ(version_of(build_pe(4 * 65536, 2).bytes), 4 * 65536 + 2);
    EXPECT_EQ(version_of(build_pe(4 * 65536, 2, 0, true).bytes), 4 * 65536 + 2) << "PE32+";
    // The two halves of the version are added as whole 32-bit numbers, giving 0x00070004 here.
    EXPECT_EQ(version_of(build_pe(0x00050001, 0x00020003).bytes), 0x00050001 + 0x00020003);
    EXPECT_EQ(version_of(build_pe(0xFFFFFFFFu, 5).bytes), 4) << "the sum wraps at 32 bits";
    // The sum passes the largest int and comes back negative, so a negative result is still a
    // version; only 0 stands for failure.
    EXPECT_EQ(version_of(build_pe(0x7FFFFFFF, 1).bytes), static_cast<int>(0x80000000u));
}

TEST_F(Tivraver, FetchesAtMostThePaletteAndTouchesNothingElse) {
    // The extra 2000 bytes make a block of 2092, more than the palette is meant to take.
    const PeFile pe = build_pe(3 * 65536, 7, 2000);
    tt::write_file(libraries.file("tivra.dll"), pe.bytes);
    tt::Pic pic;
    tt::make_picture(pic.get(), 3, 2, 8);
    const tt::Snapshot before = tt::snapshot(pic.get());
    EXPECT_EQ(tivraver(pic.get()), 3 * 65536 + 7);
    EXPECT_EQ(std::memcmp(pic->palette, &pe.bytes[pe.block], sizeof pic->palette), 0);
    // The old record with just the new palette put in: comparing it whole shows a write to any
    // other field.
    PicRecord expected = before.rec;
    std::memcpy(expected.palette, pic->palette, sizeof expected.palette);
    EXPECT_EQ(std::memcmp(pic.get(), &expected, sizeof expected), 0) << "only the palette changes";
    EXPECT_EQ(tt::pixel_bytes(pic.get()), before.pixels);

    // A short resource fills only its own length of the palette.
    tt::write_file(libraries.file("tivra.dll"), build_pe(1, 1).bytes);
    // The filler marks the bytes that the fetch leaves alone.
    std::memset(pic->palette, 0xAB, sizeof pic->palette);
    EXPECT_EQ(tivraver(pic.get()), 2);
    // The block is 92 bytes long, so palette[30][2], which is byte 92, is the first one that must
    // keep the filler.
    EXPECT_EQ(pic->palette[fixed_block_bytes / 3][fixed_block_bytes % 3], 0xAB);

    // Absent: the palette stays as it was.
    std::remove(libraries.file("tivra.dll").c_str());
    const tt::Snapshot kept = tt::snapshot(pic.get());
    EXPECT_EQ(tivraver(pic.get()), 0);
    EXPECT_TRUE(tt::unchanged(pic.get(), kept));
}

TEST_F(Tivraver, MalformedFilesGiveZero) {
    struct Case {
        const char *label;
        // Gets the finished file together with its offsets, so a case can damage one field and
        // leave the rest valid.
        std::function<void(PeFile &)> spoil;
    };
    // The offsets 92, 112 and 116 from the optional header fit the PE32 layout that build_pe makes
    // by default. Each case breaks one step of the path from the MZ header through sections and
    // directories to the fixed part. Two data directories are too few because resources are the
    // third.
    const Case cases[] = {
        {"not MZ", [](PeFile &p) { p.bytes[0] = 'X'; }},
        {"empty file", [](PeFile &p) { p.bytes.clear(); }},
        {"PE header past the end", [](PeFile &p) { put32(p.bytes, 0x3C, 0x7FFFFFF0); }},
        {"PE header offset at the top", [](PeFile &p) { put32(p.bytes, 0x3C, 0xFFFFFFFF); }},
        {"no PE signature", [](PeFile &p) { p.bytes[0x41] = 'X'; }},
        {"unknown optional header", [](PeFile &p) { put16(p.bytes, p.optional, 0x107); }},
        {"optional header too short", [](PeFile &p) { put16(p.bytes, 0x54, 100); }},
        {"two data directories", [](PeFile &p) { put32(p.bytes, p.optional + 92, 2); }},
        {"no resource tree", [](PeFile &p) { put32(p.bytes, p.optional + 116, 0); }},
        {"no sections", [](PeFile &p) { put16(p.bytes, 0x46, 0); }},
        {"tree outside the section", [](PeFile &p) { put32(p.bytes, p.optional + 112, 0x5000); }},
        {"section data past the end",
         [](PeFile &p) { put32(p.bytes, p.section + 20, 0x7FFFFF00); }},
        {"no version type", [](PeFile &p) { put32(p.bytes, p.tree + 16, 3); }},
        {"named type entry", [](PeFile &p) { put32(p.bytes, p.tree + 16, 0x80000010u); }},
        {"many entries, none matching",
         [](PeFile &p) {
             // Both counts at their highest claim 131070 entries of 8 bytes, about 1 MB, in a tree
             // of 180 bytes. The search must give up instead of walking past the tree's end.
             put32(p.bytes, p.tree + 16, 3);
             put16(p.bytes, p.tree + 14, 0xFFFF);
             put16(p.bytes, p.tree + 12, 0xFFFF);
         }},
        {"type entry is data", [](PeFile &p) { put32(p.bytes, p.tree + 20, 0x18); }},
        {"subdirectory outside the tree",
         [](PeFile &p) { put32(p.bytes, p.tree + 20, 0xFFFFFFF0u); }},
        {"subdirectory at the tree's end",
         [](PeFile &p) {
             // The offset is 172 in a tree of 180 bytes, which leaves 8 bytes where a directory
             // header needs 16.
             put32(p.bytes, p.tree + 20,
                   0x80000000u | static_cast<uint32_t>(block_in_tree + 92 - 8));
         }},
        {"version id 2", [](PeFile &p) { put32(p.bytes, p.tree + 0x18 + 16, 2); }},
        {"language entry is a directory",
         [](PeFile &p) { put32(p.bytes, p.tree + 0x30 + 20, 0x80000048u); }},
        {"data entry outside the tree",
         [](PeFile &p) { put32(p.bytes, p.tree + 0x30 + 20, 0x7FFFFFF0); }},
        {"resource of no bytes", [](PeFile &p) { put32(p.bytes, p.tree + 0x48 + 4, 0); }},
        {"resource outside every section",
         [](PeFile &p) { put32(p.bytes, p.tree + 0x48, 0x9000); }},
        {"resource longer than its section",
         [](PeFile &p) { put32(p.bytes, p.tree + 0x48 + 4, 0x10000); }},
        {"file cut inside the resource", [](PeFile &p) { p.bytes.resize(p.block + 60); }},
        {"wrong key", [](PeFile &p) { p.bytes[p.block + 6] = 'W'; }},
        {"no fixed part", [](PeFile &p) { put16(p.bytes, p.block + 2, 0); }},
        {"block shorter than its fixed part", [](PeFile &p) { put16(p.bytes, p.block, 80); }},
        {"wrong fixed signature", [](PeFile &p) { put32(p.bytes, p.block + 40, 0xFEEF04BCu); }},
    };
    for (const Case &c : cases) {
        // Built afresh for each case so that damage does not add up. Undamaged, this file gives 4
        // * 65536 + 2.
        PeFile pe = build_pe(4 * 65536, 2);
        c.spoil(pe);
        EXPECT_EQ(version_of(pe.bytes), 0) << c.label;
    }
}

// Reads the version resource of `bytes` through a temporary stream.
size_t fetch(const Bytes &bytes, unsigned char *buffer, size_t size) {
    FILE *stream = std::tmpfile();
    if (stream == nullptr) return 0;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Goes back to the start, and is also required between writing to a stream and reading from
    // it.
    std::rewind(stream);
    const size_t got = pe_version_resource(stream, buffer, size);
    std::fclose(stream);
    return got;
}

TEST(PeVersionResource, EveryCutFileIsRefusedOrReadWhole) {
    const PeFile pe = build_pe(4 * 65536, 2);
    const size_t block_end = pe.block + pe.block_size;
    // The block ends at 0x258 + 92 = 692, so every length from 0 to 691 is tried, with cuts in the
    // headers, the tree and the block itself. The padding after the block is not needed for a good
    // read.
    for (size_t length = 0; length < block_end; ++length) {
        unsigned char buffer[768];
        const Bytes cut(pe.bytes.begin(), pe.bytes.begin() + static_cast<long>(length));
        EXPECT_EQ(fetch(cut, buffer, sizeof buffer), 0u) << "cut at " << length;
    }
    unsigned char buffer[768];
    EXPECT_EQ(fetch(pe.bytes, buffer, sizeof buffer), pe.block_size);
    // A small buffer is no error: the result is the number of bytes stored, not the full length of
    // the resource.
    EXPECT_EQ(fetch(pe.bytes, buffer, 10), 10u) << "cut at the buffer's size";
    EXPECT_EQ(fetch(pe.bytes, buffer, 0), 0u);
    EXPECT_EQ(pe_version_resource(nullptr, buffer, sizeof buffer), 0u);
}

TEST(VersionFixedInfo, NeverReadsPastWhatWasFetched) {
    const PeFile pe = build_pe(0x00040000, 2, 100);
    const Bytes block(pe.bytes.begin() + static_cast<long>(pe.block),
                      pe.bytes.begin() + static_cast<long>(pe.block + pe.block_size));
    // Tries 0 to 91 bytes, each one short of holding the whole fixed part.
    for (size_t size = 0; size < fixed_block_bytes; ++size) {
        // An exact-size copy, so a read past it is caught by the sanitizers.
        const Bytes fetched(block.begin(), block.begin() + static_cast<long>(size));
        VersionFixedInfo info{};
        EXPECT_FALSE(version_fixed_info(fetched.data(), fetched.size(), &info)) << "size " << size;
    }
    // The block's own header still claims 192 bytes because of the extra 100, but 92 fetched bytes
    // hold the whole fixed part and must be accepted.
    const Bytes fetched(block.begin(), block.begin() + static_cast<long>(fixed_block_bytes));
    VersionFixedInfo info{};
    ASSERT_TRUE(version_fixed_info(fetched.data(), fetched.size(), &info));
    // The four numbers all differ, so a mix-up of file and product version or of high and low half
    // is seen.
    EXPECT_EQ(info.product_ms, 0x00040000u);
    EXPECT_EQ(info.product_ls, 2u);
    EXPECT_EQ(info.file_ms, 0x00090009u);
    EXPECT_EQ(info.file_ls, 0x00080008u);
    // A null block is refused even with a size that would be large enough.
    EXPECT_FALSE(version_fixed_info(nullptr, 100, &info));
}

} // namespace
