// What bmp_file_facts says of a file: the depth a read gives, the row order,
// the masks the reader decodes with, and the rows a short file lacks.
#include "bmp/bmp_facts.h"
#include "support/bmp_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Here read_bits is the depth after reading, not the stored one: 16-bit and 32-bit files give 24.
// A red_mask of 0 stands for depths that use no masks.
struct Case {
    const char *name;
    bmpfix::BmpFile file;
    size_t cut; // bytes taken off the end
    int read_bits;
    long long missing_rows;
    uint32_t red_mask;
};

// Builds a complete file whose pixel data matches its header; cases then shorten or replace that
// data. Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, rounded up to 16 bytes. A
// negative height means top-down, so its size is used, widened first because INT_MIN cannot be
// negated as an int.
bmpfix::BmpFile file(int width, int height, int bits, uint32_t compression = 0,
                     std::vector<uint32_t> masks = {}) {
    bmpfix::BmpFile f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.compression = compression;
    f.masks = std::move(masks);
    const int64_t rows = height < 0 ? -int64_t{height} : height;
    f.data.assign(size_t((int64_t{width} * bits + 31) / 32 * 4 * rows), 0x5a);
    return f;
}

TEST(BmpFacts, DepthsMasksAndMissingRows) {
    // A partly present row counts as missing: 40 bytes off rows of 16 is two and a half, reported
    // as 3. The last case cuts 3 rows of 12 bytes, which is all 36.
    const Case cases[] = {
        {"24-bit whole", file(5, 4, 24), 0, 24, 0, 0},
        {"24-bit one byte short", file(5, 4, 24), 1, 24, 1, 0},
        {"24-bit two and a half rows short", file(5, 4, 24), 40, 24, 3, 0},
        {"8-bit top-down, a row short", file(6, -3, 8), 8, 8, 1, 0},
        {"1-bit whole", file(9, 2, 1), 0, 1, 0, 0},
        {"16-bit 565 masks", file(3, 2, 16, 3, {0xf800, 0x07e0, 0x001f}), 0, 24, 0, 0xf800},
        {"16-bit without masks is 555", file(3, 2, 16), 0, 24, 0, 0x7c00},
        {"32-bit plain", file(2, 2, 32), 0, 24, 0, 0x00ff0000},
        {"no pixel data at all", file(4, 3, 24), 36, 24, 3, 0},
    };
    for (const Case &c : cases) {
        tt::TempDir dir;
        const std::string name = dir.file("f.bmp");
        tt::Bytes bytes = bmpfix::bmp_bytes(c.file);
        // Pixel data comes last, so the cut removes rows while the header still promises the full
        // height.
        bytes.resize(bytes.size() - c.cut);
        tt::write_file(name, bytes);
        BmpFacts facts;
        ASSERT_EQ(bmp_file_facts(name.c_str(), &facts), PicStatus::ok) << c.name;
        EXPECT_EQ(facts.read_bits, c.read_bits) << c.name;
        EXPECT_EQ(facts.missing_rows, c.missing_rows) << c.name;
        EXPECT_EQ(facts.masks[0], c.red_mask) << c.name;
        // The sign is kept: the top-down case reports -3.
        EXPECT_EQ(facts.stored_height, c.file.height) << c.name;
        EXPECT_EQ(facts.file_size, static_cast<long long>(bytes.size())) << c.name;
    }
}

// Run-length data that ends early: BmpRle.DataEndingEarlySaysWhereItStopped.
TEST(BmpFacts, UndecodedRowsAreUnknownAndRefusedHeadersSayWhy) {
    tt::TempDir dir;
    const std::string rle = dir.file("rle.bmp");
    bmpfix::BmpFile f = file(4, 2, 8, 1);
    // The pair 0, 1 is the end-of-bitmap code, so the data ends properly without a single pixel
    // and no row counts as missing.
    f.data = bmpfix::row({0, 1});
    tt::write_file(rle, bmpfix::bmp_bytes(f));
    BmpFacts facts;
    ASSERT_EQ(bmp_file_facts(rle.c_str(), &facts), PicStatus::ok);
    EXPECT_EQ(facts.missing_rows, 0);
    EXPECT_STREQ(facts.compression_name, "RLE8");

    // Embedded JPEG data is not decoded: how much of it there is stays unknown.
    const std::string jpeg = dir.file("jpeg.bmp");
    f = file(4, 2, 24, 4);
    // The two bytes that open a JPEG stream. The answer must be -1, since 0 would claim that the
    // picture is complete.
    f.data = bmpfix::row({0xff, 0xd8});
    tt::write_file(jpeg, bmpfix::bmp_bytes(f));
    ASSERT_EQ(bmp_file_facts(jpeg.c_str(), &facts), PicStatus::ok);
    EXPECT_EQ(facts.missing_rows, -1);

    const std::string odd = dir.file("odd.bmp");
    f = file(2, 2, 24);
    // Everything else in this file is valid, so the status can only come from the header size.
    f.header_size = 41;
    tt::write_file(odd, bmpfix::bmp_bytes(f));
    EXPECT_EQ(bmp_file_facts(odd.c_str(), &facts), PicStatus::bad_header_size);
    EXPECT_EQ(bmp_file_facts(dir.file("missing.bmp").c_str(), &facts), PicStatus::open_failed);
}

} // namespace
