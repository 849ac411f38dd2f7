/*
 * Checks the conversions between pixel depths: to 8-bit grey, to 24-bit colour and to 1-bit black
 * and white, with the grey ramp, inversion and blank picture that go with them. A typical test
 * builds a small picture, copies the pixels or palette it will need because the conversion works
 * on the record in place, and then works out the expected pixels with plain arithmetic of its own.
 * Progress reports go to one shared log, so a test that reads it clears it first. The random
 * generator behind the mono conversion also keeps state between calls, so tests that depend on its
 * draws seed it.
 */
#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "core/status.h"
#include "support/colour.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// An ASSERT that fails here returns from this helper only; the calling test carries on with its
// own checks.
void expect_grey_ramp(const PicRecord *pic) {
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(pic->palette[k][c], k) << "ramp entry " << k << " channel " << c;
}

} // namespace

// Grey is (30 r + 59 g + 11 b) / 100 with the fraction dropped. Red gives 7650 / 100 = 76.5, so 76
// where rounding would give 77; the mixed colour gives (300 + 1180 + 330) / 100 = 18.1, so 18.
TEST(Grey, WeightsTruncate) {
    struct Case {
        const char *name;
        uint8_t r, g, b;
        int want;
    };
    const Case cases[] = {{"white", 255, 255, 255, 255}, {"red", 255, 0, 0, 76},
                          {"green", 0, 255, 0, 150},     {"blue", 0, 0, 255, 28},
                          {"black", 0, 0, 0, 0},         {"mixed: 18.1", 10, 20, 30, 18}};
    tt::Bytes px;
    for (const Case &c : cases)
        px.insert(px.end(), {c.r, c.g, c.b});
    const int n = static_cast<int>(std::size(cases));

    // The same colours as a 24-bit row and as palette entries of an 8-bit row.
    tt::Pic rgb, indexed;
    tt::make_picture(rgb.get(), n, 1, 24, px);
    tt::Bytes indices;
    // Indices start at 200 so that they differ from the grey levels wanted: white sits at index
    // 200 but must become 255, which shows that the palette was looked up.
    for (int i = 0; i < n; ++i)
        indices.push_back(static_cast<uint8_t>(200 + i));
    tt::make_picture(indexed.get(), n, 1, 8, indices);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            indexed->palette[200 + i][c] = px[static_cast<size_t>(3 * i + c)];

    // Both pictures must end in the same form. As ramp entry k is the grey k, a pixel's index is
    // also its grey level and can be compared with `want` directly.
    for (PicRecord *pic : {rgb.get(), indexed.get()}) {
        EXPECT_EQ(pic_to_grey(pic), PicStatus::ok);
        ASSERT_EQ(pic->bits, 8);
        EXPECT_EQ(pic->colours, 256);
        expect_grey_ramp(pic);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(pic->pixels[i], cases[i].want)
                << cases[i].name << ": have " << int{pic->pixels[i]} << ", want " << cases[i].want;
    }
}

TEST(Grey, EveryRowOfAManyRowPicture) {
    // Rows longer than a vector of pixels, and a width that leaves a tail:
    // every grey byte is checked against its own pixel's colour.
    for (int width : {1, 15, 16, 17, 37, 100}) {
        const int height = 9;
        // Seeded from the width, so a failing width sees the same bytes on each run.
        ct::Random random{static_cast<uint32_t>(width)};
        tt::Bytes px(static_cast<size_t>(width) * height * 3);
        for (uint8_t &b : px)
            b = random.byte();
        tt::Pic pic;
        tt::make_picture(pic.get(), width, height, 24, px);
        EXPECT_EQ(pic_to_grey(pic.get()), PicStatus::ok);
        ASSERT_EQ(pic->bits, 8);
        // One index runs through all nine rows, which holds because neither the 24-bit nor the
        // 8-bit rows have padding between them.
        for (size_t i = 0; i < px.size() / 3; ++i) {
            const int want = (px[3 * i] * 30 + px[3 * i + 1] * 59 + px[3 * i + 2] * 11) / 100;
            ASSERT_EQ(pic->pixels[i], want) << "width " << width << ", pixel " << i;
        }
    }
}

// Writing over the source works because grey pixel i lands on byte i while its colour lies at 3i
// to 3i + 2. A version that handles several pixels at once must still read source bytes before it
// overwrites them.
TEST(Grey, RowsInEitherChannelOrder) {
    // The row helpers the file paths use, stored order (B, G, R) and memory
    // order, into a separate row and over the row's own start.
    ct::Random random{7};
    for (int width : {5, 16, 33, 64}) {
        tt::Bytes px(static_cast<size_t>(width) * 3);
        for (uint8_t &b : px)
            b = random.byte();
        // An all-white row gives the largest weighted sum, 255 * 100 = 25500, which must come out
        // as 255 without overflowing on the way.
        if (width == 64) std::fill(px.begin(), px.end(), uint8_t{255});
        for (bool stored : {false, true}) {
            tt::Bytes apart(static_cast<size_t>(width)), over = px;
            auto run = stored ? pic_grey_row_bgr : pic_grey_row;
            run(px.data(), apart.data(), width);
            run(over.data(), over.data(), width);
            for (size_t i = 0; i < apart.size(); ++i) {
                // Only red and blue trade places between the two orders; green is the middle byte
                // in both.
                const int r = px[3 * i + (stored ? 2 : 0)], b = px[3 * i + (stored ? 0 : 2)];
                const int want = (r * 30 + px[3 * i + 1] * 59 + b * 11) / 100;
                ASSERT_EQ(apart[i], want)
                    << "width " << width << ", stored " << stored << ", " << i;
                ASSERT_EQ(over[i], want) << "over its row: width " << width << ", " << i;
            }
        }
    }
}

TEST(Grey, FourBitPictureAndProgress) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 3, 4, 4);
    const tt::Bytes before = tt::pixel_bytes(pic.get());
    // The conversion replaces the palette with the grey ramp, so the old colours have to be saved
    // first. Only the palette of this copy is read.
    PicRecord palette_copy = pic.rec;
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    EXPECT_EQ(pic_to_grey(pic.get()), PicStatus::ok);
    EXPECT_EQ(tt::progress_calls(), tt::rows(4));
    for (size_t i = 0; i < before.size(); ++i) {
        // A 4-bit picture holds one index per byte here, so before[i] is the whole index of pixel
        // i.
        const unsigned char *c = palette_copy.palette[before[i]];
        EXPECT_EQ(pic->pixels[i], (c[0] * 30 + c[1] * 59 + c[2] * 11) / 100) << "pixel " << i;
    }
}

// The step is 255 / (colours - 1) in whole numbers, added up entry by entry. Three colours give a
// step of 127 and end at 254, not 255; sixteen give 17. Counts of 1 and 0 have no step to divide
// for, and both still write one black entry.
TEST(GreyRamp, StepsByColourCount) {
    struct Case {
        int colours;
        std::vector<int> want; // leading entries
    };
    const Case cases[] = {
        {2, {0, 255}}, {3, {0, 127, 254}}, {16, {0, 17, 34, 51}}, {1, {0}}, {0, {0}}};
    for (const Case &c : cases) {
        PicRecord rec{};
        std::memset(rec.palette, 9, sizeof rec.palette);
        rec.colours = c.colours;
        pic_grey_ramp(&rec);
        for (size_t k = 0; k < c.want.size(); ++k)
            EXPECT_EQ(rec.palette[k][1], c.want[k]) << "colours " << c.colours << " entry " << k;
        // Nothing past the ramp is written.
        const int past = c.colours < 1 ? 1 : c.colours;
        // The entry checked is the first after the ramp, which is entry 1 for a count of 0 as
        // well. A case added here must have fewer than 256 colours, or this would read beyond the
        // palette.
        EXPECT_EQ(rec.palette[past][0], 9) << "colours " << c.colours;
    }
}

TEST(Rgb24, ExpandsPalettePictures) {
    for (int bits : {4, 8}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 5, 3, bits);
        // Expansion turns each index into three bytes, so both the indices and the palette are
        // copied before the call.
        const tt::Bytes indices = tt::pixel_bytes(pic.get());
        unsigned char palette[256][3];
        std::memcpy(palette, pic->palette, sizeof palette);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        Pic_RGB24(pic.get());
        ASSERT_EQ(pic->bits, 24) << bits;
        EXPECT_EQ(pic->colours, 0);
        // The count drops to 0, but the palette bytes themselves must stay as they were.
        EXPECT_EQ(std::memcmp(palette, pic->palette, sizeof palette), 0) << "palette kept";
        EXPECT_EQ(tt::progress_calls(), tt::rows(3));
        for (size_t i = 0; i < indices.size(); ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pic->pixels[3 * i + static_cast<size_t>(c)], palette[indices[i]][c])
                    << bits << "-bit pixel " << i;
    }
}

// These depths must return before doing any work: the record stays the same and no progress is
// reported.
TEST(Rgb24, LeavesTwentyFourAndOneBitAlone) {
    for (int bits : {24, 1}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 9, 2, bits);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        const tt::Snapshot before = tt::snapshot(pic.get());
        Pic_RGB24(pic.get());
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << bits;
        EXPECT_TRUE(tt::progress_calls().empty()) << bits;
    }
}

TEST(ExpandAny, OneBitThroughItsTwoEntries) {
    // 11 pixels a row: the second byte's low five bits carry nothing.
    tt::Pic pic;
    // The first row's spare bits are ones (0x5F is 010 and then 11111) and the second row's are
    // zeros. Reading them as pixels would add entries between the rows and shift the second one.
    tt::make_picture(pic.get(), 11, 2, 1, {0xA0, 0x5F, 0xFF, 0x20});
    // In both entries the third channel is the first plus 2, so the two checks on a pixel also
    // catch swapped channels.
    pic->palette[0][0] = 1, pic->palette[0][1] = 2, pic->palette[0][2] = 3;
    pic->palette[1][0] = 7, pic->palette[1][1] = 8, pic->palette[1][2] = 9;
    EXPECT_EQ(pic_expand_any(pic.get()), PicStatus::ok);
    ASSERT_EQ(pic->bits, 24);
    EXPECT_EQ(pic->colours, 0);
    const char *rows[] = {"10100000010", "11111111001"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 11; ++x) {
            // The 24-bit rows follow each other without padding, so the second row starts at byte
            // 33.
            const unsigned char *px = pic->pixels + (y * 11 + x) * 3;
            const int want = rows[y][x] == '1' ? 7 : 1;
            EXPECT_EQ(px[0], want) << "row " << y << " x " << x;
            EXPECT_EQ(px[2], want + 2) << "row " << y << " x " << x;
        }
}

// Grey 0 and 255 lie too far from the cut at 128 for a threshold to turn them, so the result is
// the same at any phase and the generator needs no seed.
TEST(Mono, BlackAndWhiteAtEveryPhaseWithPaddedRows) {
    // 11 pixels a row: black on the left, white on the right.
    tt::Bytes px;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 11; ++x)
            px.push_back(x < 6 ? 0 : 255);
    tt::Pic pic;
    tt::make_picture(pic.get(), 11, 20, 8, px);
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    EXPECT_EQ(pic_to_mono(pic.get()), PicStatus::ok);
    ASSERT_EQ(pic->bits, 1);
    EXPECT_EQ(pic->colours, 2);
    EXPECT_EQ(tt::progress_calls(), tt::rows(20));
    const unsigned char white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    // Entry 0 is white and entry 1 black, so a set bit means a black pixel.
    EXPECT_EQ(std::memcmp(pic->palette[0], white, 3), 0);
    EXPECT_EQ(std::memcmp(pic->palette[1], black, 3), 0);
    for (int y = 0; y < 20; ++y) {
        // Six black pixels and two white ones make 11111100, or 0xFC. The second byte holds three
        // white pixels and five unused bits, which must be zero too.
        EXPECT_EQ(pic->pixels[2 * y], 0xFC) << "row " << y;
        EXPECT_EQ(pic->pixels[2 * y + 1], 0x00) << "row " << y;
    }
}

// Predicts each output bit from the generator's draws and the threshold table, then checks that
// the prediction reached all sixteen phases on odd and on even rows.
TEST(Mono, PhasesFollowTheTableAndTheDrawsOfTheGenerator) {
    // Black when value + threshold < 128: 128 at the 7 negative thresholds,
    // 127 also at the two zeros.
    int black128 = 0, black127 = 0;
    // At 128 only a negative threshold gives black; at 127 a zero does as well, since 127 + 0 <
    // 128.
    for (int t : mono_threshold) {
        black128 += 128 + t < 128;
        black127 += 127 + t < 128;
    }
    EXPECT_EQ(black128, 7);
    EXPECT_EQ(black127, 9);

    const int width = 21, height = 40, bytes = 3;
    for (int value : {128, 127}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), width, height, 8,
                         tt::Bytes(width * height, static_cast<uint8_t>(value)));
        // The conversion takes one draw per row. Seeding, noting the draws and seeding again with
        // the same number makes it use exactly the draws noted here.
        pic_mono_seed(1234);
        std::vector<int> draws;
        for (int y = 0; y < height; ++y)
            draws.push_back(pic_mono_random());
        pic_mono_seed(1234);
        EXPECT_EQ(pic_to_mono(pic.get()), PicStatus::ok);
        ASSERT_EQ(pic->bits, 1);

        int phase_black[2][16] = {}, phase_seen[2][16] = {};
        unsigned offset = 0;
        for (int y = 0; y < height; ++y) {
            // The offset is not reset between rows: each row adds its draw modulo 99 to what the
            // rows before it left.
            offset += static_cast<unsigned>(draws[static_cast<size_t>(y)] % 99);
            for (int x = 0; x < width; ++x) {
                // The phase moves on by one per pixel and by six more at each new byte. With an
                // offset of 0, pixel 7 has phase 7 and pixel 8 has phase 8 + 6 = 14.
                const unsigned k =
                    (offset + 6 * static_cast<unsigned>(x / 8) + static_cast<unsigned>(x)) % 16;
                // Odd rows read the table forwards and even rows backwards, so phase 0 of an even
                // row uses entry 15.
                const int t = (y & 1) ? mono_threshold[k] : mono_threshold[15 - k];
                // The leftmost pixel is the top bit of its byte: pixel 10 is in byte 1, shifted
                // down by 5.
                const int have = (pic->pixels[y * bytes + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(have, value + t < 128 ? 1 : 0)
                    << "value " << value << " row " << y << " x " << x;
                phase_seen[y & 1][k] = 1;
                phase_black[y & 1][k] |= have;
            }
            // The six steps for each of the row's three bytes stay in the offset, so the next row
            // starts 18 further on before its own draw is added.
            offset += 6 * bytes;
        }
        for (int parity = 0; parity < 2; ++parity) {
            int seen = 0, black = 0;
            for (int k = 0; k < 16; ++k)
                seen += phase_seen[parity][k], black += phase_black[parity][k];
            // Without all 16 phases seen, the bit checks above would have left part of the table
            // untested. Reading the table backwards does not change how many entries give black,
            // so both parities expect the same 7 or 9.
            EXPECT_EQ(seen, 16);
            EXPECT_EQ(black, value == 128 ? 7 : 9) << "value " << value << " parity " << parity;
        }
    }
}

// The same seed must bring back the same sequence, and draws must lie within 0 to 32767.
TEST(Mono, GeneratorKeepsItsStateAndStaysInRange) {
    pic_mono_seed(99);
    const int first = pic_mono_random();
    const int second = pic_mono_random();
    pic_mono_seed(99);
    EXPECT_EQ(pic_mono_random(), first);
    EXPECT_EQ(pic_mono_random(), second);
    int highest = 0;
    for (int i = 0; i < 100000; ++i) {
        const int v = pic_mono_random();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        highest = std::max(highest, v);
    }
    // The range checks alone would pass for a generator stuck at low values; this shows that the
    // draws also come near the top.
    EXPECT_GT(highest, 32000);
}

TEST(InvertMono, ComplementsEveryByteAndTwiceRestores) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 11, 3, 1);
    const tt::Bytes before = tt::pixel_bytes(pic.get());
    EXPECT_EQ(pic_invert_mono(pic.get()), PicStatus::ok);
    const tt::Bytes once = tt::pixel_bytes(pic.get());
    // Bytes are compared whole, so the five unused bits at the end of each 11-pixel row are
    // flipped too. The cast drops the high bits that ~ sets when it widens the byte to int.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(once[i], static_cast<uint8_t>(~before[i])) << i;
    EXPECT_EQ(pic_invert_mono(pic.get()), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(pic.get()), before);
    EXPECT_EQ(pic->bits, 1);
}

TEST(BlankGrey, WhiteGreyPictureOfTheSameSize) {
    for (int bits : {24, 8, 4}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 7, 3, bits);
        EXPECT_EQ(pic_blank_grey(pic.get()), PicStatus::ok);
        ASSERT_EQ(pic->bits, 8) << bits;
        EXPECT_EQ(pic->colours, 256);
        EXPECT_EQ(pic->width, 7);
        expect_grey_ramp(pic.get());
        // One byte for each of the 7 x 3 pixels, whatever the depth before. Value 255 is white
        // only through the ramp checked just above.
        EXPECT_EQ(tt::pixel_bytes(pic.get()), tt::Bytes(21, 255)) << bits;
    }
}
