// DXT1, DXT3 and DXT5 block-compressed 16-bit files.
#include "bmp/bmp_internal.h"
#include "core/alloc.h"
#include "support/bmp_fixture.h"

#include <gtest/gtest.h>
#include <vector>

using bmpfix::row;

namespace {

// Decodes one block and gives the colours of its block row 0, where the
// index byte E4 names entries 0, 1, 2, 3 from the left.
tt::Bytes block_table(uint16_t c0, uint16_t c1, bool dxt1) {
    tt::Bytes block;
    // The colours must come out the same whatever these eight bytes hold, as only the colour half
    // is under test.
    if (!dxt1) block = row({0xff, 0xff, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}); // alpha half
    // Both colours are stored low byte first, so 0xf800 becomes 00 f8. E4 is 11 10 01 00 in
    // binary, and the lowest two bits belong to the leftmost pixel, which gives 0, 1, 2, 3.
    const tt::Bytes colour = row({c0 & 255, c0 >> 8, c1 & 255, c1 >> 8, 0xe4, 0, 0, 0});
    block.insert(block.end(), colour.begin(), colour.end());
    // Four rows of four pixels at three bytes each. The 0xee filling matches none of the expected
    // colour bytes, so a byte the decoder skips shows up.
    std::vector<tt::Bytes> out(4, tt::Bytes(12, 0xee));
    unsigned char *rows[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    if (dxt1)
        dxt_decode_8(block.data(), rows, 1);
    else
        dxt_decode_16(block.data(), rows, 1);
    return out[0];
}

// The first character goes into the lowest byte, as in a little-endian file: "DXT1" gives
// 0x31545844. The uint8_t casts keep a character above 127 from being sign-extended over the other
// bytes.
uint32_t fourcc(const char *s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

} // namespace

// Expected bytes are red, green, blue for entries 0 to 3. Full red is 31 * 8 = 248; the mix of two
// parts red and one part blue has red 2 * 31 / 3 = 20, times 8 = 160. In DXT1, c0 > c1 gives four
// colours; otherwise entry 2 is the half mix, 31 / 2 = 15, times 8 = 120, and entry 3 is green.
// DXT3 and DXT5 ignore that order.
TEST(Dxt, ColourTables) {
    struct Case {
        const char *name;
        uint16_t c0, c1;
        bool dxt1;
        tt::Bytes want;
    } cases[] = {
        {"four colours", 0xf800, 0x001f, true, row({248, 0, 0, 0, 0, 248, 160, 0, 80, 80, 0, 160})},
        {"three colours and green", 0x001f, 0xf800, true,
         row({0, 0, 248, 248, 0, 0, 120, 0, 120, 0, 252, 0})},
        {"equal colours: index 3 is green", 0x1234, 0x1234, true,
         row({16, 68, 160, 16, 68, 160, 16, 68, 160, 0, 252, 0})},
        {"DXT3/5 always four colours", 0x001f, 0xf800, false,
         row({0, 0, 248, 248, 0, 0, 80, 0, 160, 160, 0, 80})},
        {"white is 248 252 248", 0xffff, 0xffff, false,
         row({248, 252, 248, 248, 252, 248, 248, 252, 248, 248, 252, 248})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block_table(c.c0, c.c1, c.dxt1), c.want);
    }
}

namespace {

// A DXT1 block of one colour: c0 = c1 = colour, every index 0.
tt::Bytes solid_dxt1(uint16_t colour) {
    // Equal colours select the three-colour table, but index 0 is c0 in either table, so the
    // pixels come out in the given colour.
    return row({colour & 255, colour >> 8, colour & 255, colour >> 8, 0, 0, 0, 0});
}
} // namespace

TEST(Dxt, BandsFillRowsBottomUp) {
    // 16 x 6: one band of 4 blocks into rows 2 to 5; rows 0 and 1 are zero.
    // Block row r of the band lands on row 5 - r: each block row uses its
    // own index.
    bmpfix::BmpFile f;
    f.bits = 16;
    f.width = 16;
    f.height = 6;
    f.compression = fourcc("DXT1");
    for (int b = 0; b < 4; ++b) {
        // c0 = red, c1 = blue (four-colour block); block row 0 uses index 0,
        // row 1 index 1, row 2 index 2, row 3 index 3.
        const tt::Bytes block = row({0x00, 0xf8, 0x1f, 0x00, 0x00, 0x55, 0xaa, 0xff});
        // The last four bytes hold one block row each, two bits per pixel: 0x55 is 01 four times,
        // 0xaa is 10 and 0xff is 11. A row therefore has a single colour, and a swapped row order
        // cannot go unnoticed.
        f.data.insert(f.data.end(), block.begin(), block.end());
    }
    f.data.resize(f.data.size() + 64, 0x77); // a second band's worth, not read
    tt::Pic pic;
    pic->progress = tt::record_progress;
    // The list of calls is shared between tests, so it is emptied before the read that is to be
    // counted.
    tt::progress_calls().clear();
    ASSERT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
    EXPECT_EQ(tt::progress_calls(), (tt::Calls{{0, 1}}));
    EXPECT_EQ(pic->bits, 24);
    EXPECT_EQ(pic->colours, 0);
    EXPECT_EQ(pic->variant, 19);
    EXPECT_EQ(pic->height, 6);
    EXPECT_STREQ(pic->description, "BMP (DXT1) : 16x6 - 16 bit");
    const tt::Bytes px = tt::pixel_bytes(pic.get());
    // Row 5 is block row 0, pure red, and row 2 is block row 3, entry 3. Rows 0 and 1 would pick
    // up the 0x77 filling if the reader went on to a second band.
    const uint8_t want_row[6][3] = {{0, 0, 0},    {0, 0, 0},   {80, 0, 160},
                                    {160, 0, 80}, {0, 0, 248}, {248, 0, 0}};
    // Rows are packed without padding: 16 pixels of 3 bytes make 48, so row 2, column 1 starts at
    // byte 99.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(px[size_t(y * 48 + x * 3 + c)], want_row[y][c])
                    << "row " << y << " column " << x;
}

TEST(Dxt, KindsHeightsAndWidths) {
    struct Case {
        const char *name;
        const char *kind;
        int width, height;
        int want_height;
        int bands;
        const char *description;
    } cases[] = {
        {"64 x 2 is read as 64 x 4", "DXT1", 64, 2, 4, 1, "BMP (DXT1) : 64x4 - 16 bit"},
        {"32 x 2 keeps its height, no band", "DXT1", 32, 2, 2, 0, "BMP (DXT1) : 32x2 - 16 bit"},
        {"DXT3", "DXT3", 8, 8, 8, 2, "BMP (DXT3) : 8x8 - 16 bit"},
        {"DXT5", "DXT5", 8, 4, 4, 1, "BMP (DXT5) : 8x4 - 16 bit"},
        {"width 6: one whole block", "DXT1", 6, 4, 4, 1, "BMP (DXT1) : 6x4 - 16 bit"},
        {"width 3: no whole block", "DXT5", 3, 4, 4, 1, "BMP (DXT5) : 3x4 - 16 bit"},
        {"top-down", "DXT1", 4, -8, 8, 2, "BMP (DXT1) : 4x8 - 16 bit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool dxt1 = c.kind[3] == '1';
        bmpfix::BmpFile f;
        f.bits = 16;
        f.width = c.width;
        f.height = c.height;
        f.compression = fourcc(c.kind);
        // Every block white (FFFF): DXT3/5 blocks have their alpha half first.
        const size_t band = size_t(c.width) * (dxt1 ? 2 : 4);
        // Only the two colour words are set to ff; the indices stay 0 and select c0, white. They
        // are bytes 0 to 3 of a DXT1 block and bytes 8 to 11 of a DXT3 or DXT5 block, after the
        // alpha half.
        for (size_t i = 0; i < band * size_t(c.bands); ++i)
            f.data.push_back(dxt1 ? ((i % 8) < 4 ? 0xff : 0)
                                  : ((i % 16) >= 8 && (i % 16) < 12 ? 0xff : 0));
        tt::Pic pic;
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        ASSERT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
        EXPECT_EQ(pic->height, c.want_height);
        // Progress is counted per band, not per block: the picture of width 3 still reports one
        // call although no block is decoded.
        EXPECT_EQ(int(tt::progress_calls().size()), c.bands);
        EXPECT_STREQ(pic->description, c.description);
        EXPECT_EQ(pic->variant, 19);
        const tt::Bytes px = tt::pixel_bytes(pic.get());
        // Rounds down to whole blocks: 6 gives 4 and 3 gives 0. Columns from there on must stay
        // zero.
        const int whole = c.width / 4 * 4;
        for (int y = 0; y < c.want_height; ++y) {
            // Bands fill from row 0 in a top-down file and from the last row otherwise. With no
            // bands, as in 32 x 2, the condition holds for no row.
            const bool banded = c.height < 0 ? y < 4 * c.bands : y >= c.want_height - 4 * c.bands;
            for (int x = 0; x < c.width; ++x) {
                // The green byte alone is enough, since it is 252 in a white pixel and 0 in an
                // untouched one.
                const uint8_t g = px[size_t((y * c.width + x) * 3 + 1)];
                ASSERT_EQ(g, banded && x < whole ? 252 : 0) << "row " << y << " column " << x;
            }
        }
    }
}

TEST(Dxt, BlockRowsOfTopDownBands) {
    // Top-down: band 0 is rows 0 to 3, block row 0 is row 0.
    bmpfix::BmpFile f;
    f.bits = 16;
    f.width = 4;
    f.height = -4;
    f.compression = fourcc("DXT1");
    f.data = row({0x00, 0xf8, 0x1f, 0x00, 0x00, 0x55, 0xaa, 0xff});
    tt::Pic pic;
    ASSERT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
    const tt::Bytes px = tt::pixel_bytes(pic.get());
    EXPECT_EQ(px[0], 248);         // row 0: red
    // Rows are 12 bytes here, so this is the red byte at the start of row 3. Upside-down block
    // rows would put 248 in it.
    EXPECT_EQ(px[12 * 3 + 0], 80); // row 3: entry 3
}

TEST(Dxt, FailedAllocationKeeps16Bits) {
    bmpfix::BmpFile f;
    f.bits = 16;
    f.width = 4;
    f.height = 4;
    f.compression = fourcc("DXT1");
    f.data = solid_dxt1(0xffff);
    tt::Pic pic;
    // A value other than the 19 of a successful read, so that an early write to the field would be
    // seen.
    pic->variant = 3;
    pic_fail_alloc_at(1);
    EXPECT_EQ(bmpfix::read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::out_of_memory);
    pic_fail_alloc_at(0);
    EXPECT_EQ(pic->pixels, nullptr);
    // The depth stays at that of the file; 24 belongs only to a read that succeeded.
    EXPECT_EQ(pic->bits, 16);
    EXPECT_EQ(pic->variant, 3);
    EXPECT_EQ(pic->description[0], '\0');
}
