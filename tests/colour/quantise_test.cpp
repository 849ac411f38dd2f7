#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "support/colour.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A palette value no quantiser entry can have (red not a multiple of 16).
void fill_palette(PicRecord *pic, uint8_t v) { std::memset(pic->palette, v, sizeof pic->palette); }

void expect_entry(const PicRecord *pic, int index, int r, int g, int b, const char *name) {
    EXPECT_EQ(pic->palette[index][0], r) << name << " entry " << index;
    EXPECT_EQ(pic->palette[index][1], g) << name << " entry " << index;
    EXPECT_EQ(pic->palette[index][2], b) << name << " entry " << index;
}

} // namespace

TEST(Quantise, FlatPictures) {
    struct Case {
        const char *name;
        int r, g, b;    // the picture's colour
        int er, eg, eb; // palette entry 0
    };
    const Case cases[] = {{"black", 0, 0, 0, 0, 0, 0},
                          {"white: spreading saturates", 255, 255, 255, 240, 248, 240}};
    for (const Case &c : cases) {
        tt::Pic pic;
        ct::make_flat(pic.get(), 13, 9, c.r, c.g, c.b);
        fill_palette(pic.get(), 3);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        EXPECT_EQ(pic_quantise(pic.get()), PicStatus::ok);
        ASSERT_EQ(pic->bits, 8) << c.name;
        EXPECT_EQ(pic->colours, 256) << c.name;
        EXPECT_EQ(pic->scratch, nullptr) << c.name;
        expect_entry(pic.get(), 0, c.er, c.eg, c.eb, c.name);
        expect_entry(pic.get(), 1, 3, 3, 3, c.name);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), tt::Bytes(13 * 9, 0)) << c.name;
        EXPECT_EQ(tt::progress_calls(),
                  (tt::Calls{{15, 100}, {30, 100}, {45, 100}, {60, 100}, {80, 100}, {100, 100}}))
            << c.name;
    }
}

TEST(Quantise, TwoHundredColoursGetAnEntryEachInSamplingOrder) {
    // Colours whose dropped bits are zero, so nothing is spread.
    const int width = 20, height = 10;
    tt::Bytes px;
    for (int i = 0; i < width * height; ++i)
        px.insert(px.end(),
                  {static_cast<uint8_t>((i % 16) * 16), static_cast<uint8_t>((i / 16) * 8),
                   static_cast<uint8_t>(((i * 7) % 16) * 16)});
    tt::Pic pic;
    tt::make_picture(pic.get(), width, height, 24, px);
    fill_palette(pic.get(), 3);
    EXPECT_EQ(pic_quantise(pic.get()), PicStatus::ok);
    ASSERT_EQ(pic->bits, 8);
    EXPECT_EQ(pic->colours, 256);
    std::set<int> used;
    for (int i = 0; i < width * height; ++i) {
        const int index = pic->pixels[i];
        used.insert(index);
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(pic->palette[index][c], px[static_cast<size_t>(3 * i + c)]) << "pixel " << i;
    }
    EXPECT_EQ(used.size(), 200u);
    EXPECT_EQ(*used.rbegin(), 199);
    EXPECT_EQ(pic->pixels[0], 0) << "the first sampled position gets index 0";
    for (int k = 200; k < 256; ++k)
        expect_entry(pic.get(), k, 3, 3, 3, "untouched");
}

TEST(Quantise, ManyColoursFillTheWholePalette) {
    ct::Random random{7};
    tt::Bytes px(64 * 64 * 3);
    for (uint8_t &b : px)
        b = random.byte();
    tt::Pic pic;
    tt::make_picture(pic.get(), 64, 64, 24, px);
    fill_palette(pic.get(), 3);
    EXPECT_EQ(pic_quantise(pic.get()), PicStatus::ok);
    int made = 0;
    for (int k = 0; k < 256; ++k)
        made += pic->palette[k][0] != 3;
    // The target is 255, but the pass that reaches it may add entry 255.
    EXPECT_GE(made, 255);
}

TEST(Quantise, OneRowIsNotSpread) {
    // (17, 8, 17) reduces to (1, 1, 1); after its left neighbour's spread
    // (15 red, 7 green, 15 blue) it would become (2, 1, 2).
    tt::Pic pic;
    tt::make_picture(pic.get(), 2, 1, 24, {31, 7, 31, 17, 8, 17});
    EXPECT_EQ(pic_quantise(pic.get()), PicStatus::ok);
    ASSERT_EQ(pic->bits, 8);
    expect_entry(pic.get(), pic->pixels[0], 16, 0, 16, "left");
    expect_entry(pic.get(), pic->pixels[1], 16, 8, 16, "right");
}

TEST(QuantSpreadError, WorkedExamples) {
    struct Case {
        const char *name;
        int width, height;
        tt::Bytes before, after;
    };
    const Case cases[] = {
        // Only the first pixel is a source (the last row never is, nor the
        // last two pixels of the row before it).
        {"3x2",
         3,
         2,
         {15, 7, 15, 250, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {15, 7, 15, 255, 7, 15, 0, 0, 0, /**/ 7, 3, 7, 3, 1, 3, 0, 0, 0}},
        // One pixel a row: the pixel below is also the next pixel, and the
        // lower right one is two rows down.
        {"1x4",
         1,
         4,
         {15, 7, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {15, 7, 15, 22, 10, 22, 3, 1, 3, 0, 0, 0}},
        {"1x3: no source", 1, 3, {15, 7, 15, 0, 0, 0, 0, 0, 0}, {15, 7, 15, 0, 0, 0, 0, 0, 0}},
        // What a byte passes on includes what it was given: 8 + 8 = 16 keeps
        // no red bits, so nothing more moves right.
        {"4x2 carry",
         4,
         2,
         {8, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {8, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        tt::Bytes px = c.before;
        QuantWork work{nullptr, px.data(), c.width, c.height, nullptr};
        quant_spread_error(work);
        EXPECT_EQ(px, c.after) << c.name;
    }
}

// The spreading as the plain walk over the flat run of bytes.
void spread_byte_by_byte(tt::Bytes &px, int64_t width, int64_t height) {
    const unsigned masks[3] = {0x0F, 0x07, 0x0F};
    const int64_t w3 = width * 3;
    auto add = [&px](int64_t at, unsigned v) {
        const unsigned sum = px[static_cast<size_t>(at)] + v;
        px[static_cast<size_t>(at)] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    };
    for (int64_t i = 0; i < w3 * (height - 1) - 6; ++i) {
        const unsigned e = px[static_cast<size_t>(i)] & masks[i % 3];
        add(i + 3, e);
        add(i + w3, e / 2);
        add(i + w3 + 3, e / 4);
    }
}

TEST(QuantSpreadError, SameAsTheByteByByteWalk) {
    ct::Random random{11};
    // Widths past 1,024 pixels: the walk goes in chunks of up to 1,024.
    for (int width : {1, 2, 3, 7, 64, 1025, 2500})
        for (int height : {1, 2, 3, 9}) {
            for (int bright : {0, 1}) {
                tt::Bytes px(static_cast<size_t>(width * height * 3));
                for (uint8_t &b : px)
                    b = bright ? static_cast<uint8_t>(235 + random.byte() % 21) : random.byte();
                tt::Bytes want = px;
                spread_byte_by_byte(want, width, height);
                QuantWork work{nullptr, px.data(), width, height, nullptr};
                quant_spread_error(work);
                EXPECT_EQ(px, want) << width << "x" << height << (bright ? " bright" : "");
            }
        }
}

TEST(QuantReduceBits, EverySizeMatchesThePlainShifts) {
    // Whole 16-pixel steps and the pixels left after them.
    ct::Random random{5};
    for (int width : {1, 5, 15, 16, 17, 33})
        for (int height : {1, 3}) {
            tt::Bytes px(static_cast<size_t>(width * height * 3));
            for (uint8_t &b : px)
                b = random.byte();
            tt::Bytes want = px;
            for (size_t i = 0; i < want.size(); i += 3) {
                want[i] = static_cast<uint8_t>(want[i] >> 4);
                want[i + 1] = static_cast<uint8_t>(want[i + 1] >> 3);
                want[i + 2] = static_cast<uint8_t>(want[i + 2] >> 4);
            }
            QuantWork work{nullptr, px.data(), width, height, nullptr};
            quant_reduce_bits(work);
            EXPECT_EQ(px, want) << width << "x" << height;
        }
}

TEST(QuantCellNearest, TiesAndTheStartingDistance) {
    PicRecord rec{};
    // Entries 1 and 2 both 16 from the target (16, 8, 16) in red: 1 wins.
    std::memset(rec.palette, 200, sizeof rec.palette);
    rec.palette[1][0] = 0, rec.palette[1][1] = 8, rec.palette[1][2] = 16;
    rec.palette[2][0] = 32, rec.palette[2][1] = 8, rec.palette[2][2] = 16;
    EXPECT_EQ(quant_cell_nearest(&rec, 1, 1, 1), 1);
    // Nothing within 100,000 of (240, 248, 240): index 0, though entry 3 is nearest.
    std::memset(rec.palette, 0, sizeof rec.palette);
    rec.palette[3][0] = rec.palette[3][1] = rec.palette[3][2] = 10;
    EXPECT_EQ(quant_cell_nearest(&rec, 15, 31, 15), 0);
}

TEST(Quantise, PalettePicturesAreExpandedFirst) {
    for (int bits : {1, 4, 8}) {
        tt::Pic indexed, rgb;
        tt::make_picture(indexed.get(), 23, 17, bits);
        tt::make_picture(rgb.get(), 23, 17, bits);
        EXPECT_EQ(pic_expand_any(rgb.get()), PicStatus::ok);
        ASSERT_EQ(rgb->bits, 24);
        EXPECT_EQ(pic_quantise(indexed.get()), PicStatus::ok);
        EXPECT_EQ(pic_quantise(rgb.get()), PicStatus::ok);
        ASSERT_EQ(indexed->bits, 8) << bits;
        EXPECT_EQ(tt::pixel_bytes(indexed.get()), tt::pixel_bytes(rgb.get())) << bits;
        EXPECT_EQ(std::memcmp(indexed->palette, rgb->palette, sizeof rgb->palette), 0) << bits;
    }
}
