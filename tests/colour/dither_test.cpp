/*
 * Checks the 16 x 16 threshold matrix and the ordered dithering that turns a picture into indices
 * of a fixed palette. An output pixel depends only on its own colour and on its position modulo 16
 * in each direction, and the tests build on that: a flat 16 x 16 picture meets each threshold
 * once, so its results can be counted or compared place by place.
 */
#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "support/colour.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

TEST(DitherMatrix, FirstTwoRowsAndEveryThresholdOnce) {
    const int rows[2][16] = {{1, -32767, 8193, -24575, 2049, -30719, 10241, -22527, 513, -32255,
                              8705, -24063, 2561, -30207, 10753, -22015},
                             {-16383, 16385, -8191, 24577, -14335, 18433, -6143, 26625, -15871,
                              16897, -7679, 25089, -13823, 18945, -5631, 27137}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(dither_matrix[y][x], rows[y][x]) << "row " << y << " column " << x;
    // The thresholds are -32767 + 256 m for m from 0 to 255, which ends at 32513. The remainder
    // check puts each value on that grid (1 + 32767 is 128 * 256), and the set drops repeats, so a
    // size of 256 means that no step is missing.
    std::set<int> seen;
    for (const auto &row : dither_matrix)
        for (int t : row) {
            EXPECT_EQ((t + 32767) % 256, 0) << t;
            seen.insert(t);
        }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.begin(), -32767);
    EXPECT_EQ(*seen.rbegin(), 32513);
}

TEST(Dither, TileCounts) {
    struct Case {
        const char *name;
        int value;
        std::map<int, int> want; // index -> positions in a 16 x 16 tile
    };
    // The counts of a case add up to 256, and comparing whole maps also fails on an index that is
    // not listed. White does not map to the white entry 224 alone: 120 + 4 + 132 positions are
    // shared among three entries.
    const Case cases[] = {{"black", 0, {{0, 256}}},
                          {"white", 255, {{224, 120}, {219, 4}, {173, 132}}},
                          {"grey 128", 128, {{112, 128}, {61, 128}}},
                          {"grey 64", 64, {{56, 128}, {5, 128}}}};
    for (const Case &c : cases) {
        tt::Pic pic;
        ct::make_flat(pic.get(), 16, 16, c.value, c.value, c.value);
        Pic_Dither(pic.get());
        ASSERT_EQ(pic->bits, 8) << c.name;
        std::map<int, int> have;
        for (uint8_t v : tt::pixel_bytes(pic.get()))
            ++have[v];
        EXPECT_EQ(have, c.want) << c.name;
    }
}

// Ties the two indices to their places, which the counts cannot do. The thresholds split evenly,
// 128 negative and 128 not, in line with the 128 and 128 counted for this grey.
TEST(Dither, GreyFollowsTheSignOfTheThreshold) {
    tt::Pic pic;
    ct::make_flat(pic.get(), 16, 16, 128, 128, 128);
    Pic_Dither(pic.get());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(pic->pixels[y * 16 + x], dither_matrix[y][x] >= 0 ? 112 : 61)
                << y << "," << x;
}

TEST(Dither, PatternRepeatsEverySixteenRowsAndColumns) {
    // 37 and 35 are two whole tiles plus 5 columns and 3 rows, so the pattern has to repeat and
    // also stop partway through a tile.
    const int width = 37, height = 35;
    tt::Pic pic;
    tt::make_picture(pic.get(), width, height, 24); // a varied pattern
    // The source colours are saved here because dithering replaces the pixels with indices.
    const tt::Bytes px = tt::pixel_bytes(pic.get());
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    Pic_Dither(pic.get());
    EXPECT_EQ(tt::progress_calls(), tt::rows(height));
    // Each pixel again, alone at the same place in a tile.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t o = static_cast<size_t>(y * width + x) * 3;
            tt::Pic one;
            // A tile filled with this one pixel's colour gives the expected index at the same
            // place: the pixel at row 34, column 36 is compared with row 2, column 4. Agreement
            // shows that neighbouring colours have no influence.
            ct::make_flat(one.get(), 16, 16, px[o], px[o + 1], px[o + 2]);
            Pic_Dither(one.get());
            ASSERT_EQ(pic->pixels[y * width + x], one->pixels[(y % 16) * 16 + x % 16])
                << y << "," << x;
        }
}

TEST(Dither, FixedPaletteKeepsTheEntriesAfter224) {
    tt::Pic pic;
    ct::make_flat(pic.get(), 2, 2, 9, 9, 9);
    // A filler that none of the listed fixed entries contains, so an entry that was left alone can
    // be told from one that was written.
    std::memset(pic->palette, 7, sizeof pic->palette);
    Pic_Dither(pic.get());
    EXPECT_EQ(pic->colours, 256);
    struct Entry {
        int index, r, g, b;
    };
    // Entries 0 to 224 belong to the fixed palette. 225 and 255, the first and last after it, must
    // keep the filler even though the colour count becomes 256.
    const Entry entries[] = {{0, 16, 8, 16},       {224, 255, 255, 255}, {219, 255, 232, 255},
                             {173, 208, 232, 208}, {112, 144, 136, 144}, {61, 80, 104, 80},
                             {5, 16, 40, 16},      {225, 7, 7, 7},       {255, 7, 7, 7}};
    for (const Entry &e : entries) {
        const unsigned char *have = pic->palette[e.index];
        EXPECT_TRUE(have[0] == e.r && have[1] == e.g && have[2] == e.b)
            << "entry " << e.index << ": have " << int{have[0]} << "," << int{have[1]} << ","
            << int{have[2]} << ", want " << e.r << "," << e.g << "," << e.b;
    }
}
