// Run-length coded 4-, 8- and 24-bit data: escapes, clipping, cut streams.
#include "bmp/bmp.h"
#include "bmp/bmp_facts.h"
#include "core/alloc.h"
#include "core/status.h"
#include "support/bmp_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using bmpfix::row;

namespace {

// Feeds hand-written run-length streams through the BMP reader and compares the decoded picture
// with rows worked out by hand. A case is wrapped in a bmpfix::BmpFile, turned into file bytes and
// read into a tt::Pic. Runs and literals move the decoder's position right, end-of-line and delta
// codes take it to later rows, and pixels it passes over stay zero. The last test also checks
// where a stream ran out, and that bmp_file_facts finds the same place.
struct RleCase {
    const char *name;
    int bits;
    int width, height;
    uint32_t compression;
    tt::Bytes data;
    tt::Bytes want; // picture rows, top row first
};

} // namespace

TEST(BmpRle, CodesAndEscapes) {
    // A nonzero first byte is a run count. After a 0 comes 0 for end of line, 1 for end of
    // picture, 2 for a delta, or a literal's pixel count, its data padded to an even number of
    // bytes. In the delta case, 1 5 writes x 0, then 0 2 2 1 moves two right and one row up to x
    // 3, where 1 6 writes the top row's last pixel.
    const RleCase cases[] = {
        {"8-bit rows with end-of-line pairs", 8, 4, 2, 1, row({4, 5, 0, 0, 2, 6, 2, 7, 0, 1}),
         row({6, 6, 7, 7, 5, 5, 5, 5})},
        {"8-bit without end of picture", 8, 4, 2, 1, row({4, 5, 0, 0, 4, 6}),
         row({6, 6, 6, 6, 5, 5, 5, 5})},
        {"run clipped at the row end", 8, 3, 1, 1, row({5, 9, 0, 1}), row({9, 9, 9})},
        {"odd literal and its filler", 8, 4, 1, 1, row({0, 3, 1, 2, 3, 0, 1, 8}),
         row({1, 2, 3, 8})},
        {"delta moves right and up", 8, 4, 2, 1, row({1, 5, 0, 2, 2, 1, 1, 6, 0, 1}),
         row({0, 0, 0, 6, 5, 0, 0, 0})},
        {"end of picture leaves index 0", 8, 2, 2, 1, row({2, 4, 0, 1, 2, 9}), row({0, 0, 4, 4})},
        {"stream ends inside a code", 8, 4, 1, 1, row({2, 3, 0}), row({3, 3, 0, 0})},
        {"literal past the row end", 8, 2, 1, 1, row({0, 4, 1, 2, 3, 4, 1, 9}), row({1, 2})},
        {"stream ends inside a literal", 8, 4, 1, 1, row({0, 4, 1, 2}), row({1, 2, 0, 0})},
        {"delta past the top", 8, 2, 1, 1, row({0, 2, 0, 5, 1, 7}), row({0, 0})},
        {"compression 3 is run-length coded", 8, 2, 1, 3, row({2, 9, 0, 1}), row({9, 9})},
        {"4-bit run of 5 alternates nibbles", 4, 5, 1, 2, row({5, 0x12, 0, 1}),
         row({1, 2, 1, 2, 1})},
        {"4-bit literal of 3: two bytes, no filler", 4, 4, 1, 2, row({0, 3, 0x12, 0x30, 1, 0x70}),
         row({1, 2, 3, 7})},
        {"4-bit literal of 5: three bytes and filler", 4, 6, 1, 2,
         row({0, 5, 0x12, 0x34, 0x50, 0xff, 1, 0x90}), row({1, 2, 3, 4, 5, 9})},
        {"4-bit width 8 with end-of-line pairs", 4, 8, 2, 2, row({8, 0x12, 0, 0, 8, 0x34, 0, 1}),
         row({3, 4, 3, 4, 3, 4, 3, 4, 1, 2, 1, 2, 1, 2, 1, 2})},
        {"4-bit every code starts on a high nibble", 4, 4, 1, 2, row({1, 0x56, 3, 0x78}),
         row({5, 7, 8, 7})},
        {"top-down rows", 8, 2, -2, 1, row({2, 1, 0, 0, 2, 2, 0, 1}), row({1, 1, 2, 2})},
    };
    // Pixels past the row end are dropped, not wrapped: a literal of 4 in a row of 2 keeps 1 and
    // 2. Its remaining bytes must still be consumed, or the next code would be read from inside
    // the literal.
    for (const RleCase &c : cases) {
        SCOPED_TRACE(c.name);
        bmpfix::BmpFile f;
        f.bits = c.bits;
        f.width = c.width;
        f.height = c.height;
        f.compression = c.compression;
        f.data = c.data;
        tt::Pic pic;
        pic->variant = 5;
        ASSERT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
        EXPECT_EQ(pic->bits, c.bits);
        EXPECT_EQ(pic->variant, 5);
        // 4-bit pictures come out one index a byte, high nibble first: 5 0x12 gives 1 2 1 2 1.
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want);
        const std::string want_description = "BMP (Rle) : " + std::to_string(c.width) + "x" +
                                             std::to_string(std::abs(c.height)) + " - " +
                                             std::to_string(1 << c.bits) + " Colours";
        EXPECT_EQ(pic->description, want_description);
    }
}

TEST(BmpRle, TwentyFourBitCodes) {
    // OS/2 2.x files, compression 4: the RLE8 codes over pixels stored B, G, R.
    struct Case {
        const char *name;
        int width, height;
        tt::Bytes data;
        tt::Bytes want; // R, G, B rows, top row first
    };
    // Counts are in pixels but filler depends on bytes: a literal of 3 takes 9 bytes and one
    // filler, a literal of 4 takes 12 and none. A pixel is stored whole or not at all, so one cut
    // after two bytes stays black.
    const Case cases[] = {
        {"run repeats one pixel, clipped at the row end", 2, 1, row({5, 1, 2, 3, 0, 1}),
         row({3, 2, 1, 3, 2, 1})},
        {"odd literal and its filler", 4, 1,
         row({0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xee, 1, 10, 11, 12}),
         row({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10})},
        {"even literal has no filler", 4, 1,
         row({0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1}),
         row({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10})},
        {"end of line, then delta right", 2, 2,
         row({1, 1, 1, 1, 0, 0, 0, 2, 1, 0, 1, 9, 8, 7, 0, 1}),
         row({0, 0, 0, 7, 8, 9, 1, 1, 1, 0, 0, 0})},
        {"literal past the row end", 1, 1, row({0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xee, 0, 1}),
         row({3, 2, 1})},
        {"stream ends inside a pixel", 2, 1, row({1, 1, 2, 3, 1, 4, 5}), row({3, 2, 1, 0, 0, 0})},
        {"stream ends inside a literal", 3, 1, row({0, 3, 1, 2, 3, 4, 5}),
         row({3, 2, 1, 0, 0, 0, 0, 0, 0})},
        {"top-down rows", 1, -2, row({1, 1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 1}),
         row({3, 2, 1, 6, 5, 4})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bmpfix::BmpFile f;
        // Code 4 is accepted as run-length data with this header size; the 40- and 108-byte
        // headers below refuse it.
        f.header_size = 64;
        f.bits = 24;
        f.width = c.width;
        f.height = c.height;
        f.compression = 4;
        f.data = c.data;
        tt::Pic pic;
        pic->variant = 5;
        ASSERT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
        EXPECT_EQ(pic->bits, 24);
        EXPECT_EQ(pic->colours, 0);
        EXPECT_EQ(pic->variant, 5);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want);
        const std::string want_description = "BMP (Rle) : " + std::to_string(c.width) + "x" +
                                             std::to_string(std::abs(c.height)) + " - 24 bit";
        EXPECT_EQ(pic->description, want_description);
    }
    // In a Windows header, code 4 names embedded JPEG data.
    for (uint32_t size : {40u, 108u}) {
        bmpfix::BmpFile f;
        f.header_size = size;
        f.compression = 4;
        // Under a 64-byte header these bytes would be a run of one pixel and an end code, so the
        // refusal comes from the header, not the data.
        f.data = row({1, 1, 2, 3, 0, 1});
        tt::Pic pic;
        EXPECT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::bad_compression)
            << size;
    }
}

TEST(BmpRle, FailedAllocation) {
    bmpfix::BmpFile rle8;
    rle8.bits = 8;
    rle8.width = 4;
    rle8.height = 4;
    rle8.compression = 1;
    rle8.data = row({4, 1, 0, 1});
    bmpfix::BmpFile rle24 = rle8;
    rle24.header_size = 64;
    rle24.bits = 24;
    rle24.compression = 4;
    rle24.data = row({4, 1, 2, 3, 0, 1});
    for (const bmpfix::BmpFile &f : {rle8, rle24}) {
        SCOPED_TRACE(f.bits);
        tt::Pic pic;
        pic_fail_alloc_at(1);
        // An EXPECT does not return on a mismatch, so the reset below still runs and the second
        // file does not start with the failure armed.
        EXPECT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::out_of_memory);
        pic_fail_alloc_at(0);
        EXPECT_EQ(pic->pixels, nullptr);
        EXPECT_EQ(pic->description[0], '\0');
    }
}

TEST(BmpRle, LongStreamAcrossStagingBlocks) {
    // Literal runs of 255 bytes over more than one staging block.
    const int width = 255;
    const int height = 600;
    bmpfix::BmpFile f;
    f.bits = 8;
    f.width = width;
    f.height = height;
    f.compression = 1;
    tt::Bytes want(size_t(width) * height);
    // A row takes 2 code bytes, 255 indices, a filler and 2 end-of-line bytes, 260 in all, so the
    // stream is 156000 bytes long. It has no end-of-picture code and simply stops after the last
    // row.
    for (int y = 0; y < height; ++y) {
        f.data.push_back(0);
        f.data.push_back(uint8_t(width));
        for (int x = 0; x < width; ++x) {
            const uint8_t v = uint8_t(x * 7 + y);
            f.data.push_back(v);
            // The first coded row is the bottom one, so it is expected in picture row 599.
            want[size_t(height - 1 - y) * width + size_t(x)] = v;
        }
        f.data.push_back(0); // filler after an odd literal
        f.data.push_back(0);
        f.data.push_back(0);
    }
    tt::Pic pic;
    ASSERT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(pic.get()), want);
}

TEST(BmpRle, DataEndingEarlySaysWhereItStopped) {
    // Rows of 255 one-code literals: long enough to cross staging blocks.
    tt::Bytes long_rows;
    for (int y = 0; y < 600; ++y) {
        long_rows.insert(long_rows.end(), {0, 255});
        long_rows.insert(long_rows.end(), 255, uint8_t(y));
        long_rows.insert(long_rows.end(), {0, 0, 0});
    }
    // Cut exactly after the end-of-line code of row 299, so the data stops at row 300, pixel 0.
    const tt::Bytes half_rows(long_rows.begin(), long_rows.begin() + 300 * 260);
    struct Case {
        const char *name;
        int bits;
        int width, height;
        tt::Bytes data;
        int64_t data_offset; // -1: after the palette, else past the file's end
        // Counted in stored order, so from the bottom unless the height is negative.
        int64_t short_row;   // -1: whole
        int64_t short_pixel;
    };
    // Data is whole once it reaches an end-of-picture code, moves past the top or fills the last
    // row. Otherwise the stop is the position before the code that could not be completed: 4 5 0 0
    // 2 6 stops at row 1, pixel 2. A cut literal counts from its start, so 0 4 1 2 gives pixel 0
    // even though its first two pixels are decoded.
    const Case cases[] = {
        {"8-bit whole", 8, 4, 2, row({4, 5, 0, 0, 4, 6, 0, 1}), -1, -1, 0},
        {"8-bit last row filled without end of picture", 8, 4, 2, row({4, 5, 0, 0, 4, 6}), -1, -1,
         0},
        {"end of picture before the last row is whole", 8, 4, 3, row({4, 5, 0, 1}), -1, -1, 0},
        {"delta past the top is whole", 8, 2, 2, row({0, 2, 0, 5}), -1, -1, 0},
        {"8-bit stops inside the second row", 8, 4, 3, row({4, 5, 0, 0, 2, 6}), -1, 1, 2},
        {"8-bit stops inside a code", 8, 4, 1, row({2, 3, 0}), -1, 0, 2},
        {"8-bit stops inside a literal", 8, 4, 1, row({0, 4, 1, 2}), -1, 0, 0},
        {"data offset past the end", 8, 4, 3, row({4, 5, 0, 1}), 5000, 0, 0},
        {"half of a long file", 8, 255, 600, half_rows, -1, 300, 0},
        {"4-bit stops at a row end", 4, 8, 2, row({8, 0x12, 0, 0}), -1, 1, 0},
        {"4-bit stops after a delta", 4, 8, 3, row({0, 2, 3, 1}), -1, 1, 3},
        {"24-bit stops inside a pixel", 24, 2, 2, row({2, 1, 2, 3, 0, 0, 1, 4}), -1, 1, 0},
        {"top-down rows count from the top", 8, 2, -3, row({2, 1, 0, 0, 1, 2}), -1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bmpfix::BmpFile f;
        f.bits = c.bits;
        f.width = c.width;
        f.height = c.height;
        f.compression = c.bits == 4 ? 2 : c.bits == 8 ? 1 : 4;
        if (c.bits == 24) f.header_size = 64;
        f.data = c.data;
        tt::Bytes bytes = bmpfix::bmp_bytes(f);
        if (c.data_offset >= 0) {
            // The file ends after its palette; its offset points further on.
            tt::put32(bytes, 10, uint32_t(c.data_offset));
            // The data comes last in the file, so dropping its length leaves the headers and
            // palette, 14 + 40 + 1024 = 1078 bytes, well short of offset 5000.
            bytes.resize(bytes.size() - c.data.size());
        }

        FILE *stream = fmemopen(const_cast<uint8_t *>(bytes.data()), bytes.size(), "rb");
        ASSERT_NE(stream, nullptr);
        tt::Pic pic;
        const BmpReadResult read = bmp_read(stream, pic.get());
        // Closed before the ASSERTs, which return at once on failure and would leave the stream
        // open.
        std::fclose(stream);
        // The read itself is as before: the picture, the rest at index 0.
        ASSERT_TRUE(read.ok());
        ASSERT_NE(pic->pixels, nullptr);
        EXPECT_EQ(read.short_row, c.short_row);
        EXPECT_EQ(read.short_pixel, c.short_pixel);

        // The facts walk the same codes without reading the picture.
        tt::TempDir dir;
        const std::string name = dir.file("rle.bmp");
        tt::write_file(name, bytes);
        BmpFacts facts;
        ASSERT_EQ(bmp_file_facts(name.c_str(), &facts), PicStatus::ok);
        const int64_t rows = std::abs(c.height);
        EXPECT_EQ(facts.ends_in_data, c.short_row >= 0);
        // A row begun but not finished counts as missing: stopping in row 1 of 3 gives 2, and the
        // half file gives 600 - 300 = 300.
        EXPECT_EQ(facts.missing_rows, c.short_row >= 0 ? rows - c.short_row : 0);
        EXPECT_EQ(facts.ends_at_pixel, c.short_pixel);
    }
}
