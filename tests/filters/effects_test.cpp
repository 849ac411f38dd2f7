#include "filters/filters.h"
#include "support/filters.h"

#include <array>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Effects that are fixed settings of the tone adjustment, one pixel each.
struct PixelCase {
    int effect;
    tt::Bytes in, want;
};

const PixelCase pixel_cases[] = {
    {2, {200, 100, 127}, {203, 99, 127}},  // contrast 5
    {3, {200, 100, 127}, {196, 102, 127}}, // contrast -5
    {4, {100, 10, 255}, {105, 10, 255}},   // all 5
    {5, {100, 10, 255}, {95, 10, 243}},    // all -5
    {7, {100, 100, 100}, {105, 100, 100}},
    {8, {100, 100, 100}, {100, 105, 100}},
    {9, {100, 100, 100}, {100, 100, 105}},
    {10, {100, 100, 100}, {90, 100, 100}}, // twice the step of 11 and 12
    {11, {100, 100, 100}, {100, 95, 100}},
    {12, {100, 100, 100}, {100, 100, 95}},
    {13, {100, 200, 0}, {104, 214, 0}}, // all 5, contrast 5
    {14, {100, 200, 0}, {97, 186, 7}},  // all -5, contrast -5
    {19, {100, 100, 100}, {105, 100, 95}},
    {20, {100, 100, 100}, {95, 100, 105}},
    {21, {100, 128, 200}, {100, 128, 203}}, // band 128..255
    {22, {100, 128, 200}, {99, 128, 200}},  // band 0..128
    {23, {196, 197, 64}, {199, 197, 61}},   // band 64..196
    {16, {255, 255, 255}, {255, 204, 127}}, // warm tint
    {16, {10, 20, 30}, {20, 16, 10}},
};

TEST(Effect, PixelValues) {
    for (const PixelCase &c : pixel_cases) {
        tt::Pic pic;
        ft::rgb_picture(pic.get(), 1, 1, c.in);
        EXPECT_EQ(pic_effect(pic.get(), c.effect), PicStatus::ok);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want)
            << "effect " << c.effect << ": have " << ft::bytes_text(pic->pixels, 3) << ", want "
            << ft::bytes_text(c.want.data(), 3);
    }
}

TEST(Effect, SharpenAndBlur) {
    tt::Pic pic;
    ft::flat_picture(pic.get(), 3, 3, 90);
    ft::set_grey(pic.get(), 1, 1, 100);
    EXPECT_EQ(pic_effect(pic.get(), 0), PicStatus::ok);
    EXPECT_EQ(ft::bytes_text(ft::pixel(pic.get(), 1, 1), 3), "103,103,103");

    ft::flat_picture(pic.get(), 5, 5, 60);
    ft::set_grey(pic.get(), 2, 2, 100);
    EXPECT_EQ(pic_effect(pic.get(), 1), PicStatus::ok);
    EXPECT_EQ(ft::bytes_text(ft::pixel(pic.get(), 2, 2), 3), "90,90,90");
}

TEST(Effect, GradientAddsMoreTowardTheTop) {
    struct Case {
        int height, base;
        std::vector<std::pair<int, int>> row_want;
    };
    const Case cases[] = {
        {100, 0, {{0, 64}, {50, 32}, {99, 0}}},
        {3, 0, {{0, 64}, {1, 42}, {2, 21}}},
        {3, 250, {{0, 255}, {1, 255}, {2, 255}}},
        {1, 10, {{0, 74}}},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        ft::flat_picture(pic.get(), 2, c.height, c.base);
        EXPECT_EQ(pic_effect(pic.get(), 6), PicStatus::ok);
        for (auto [y, want] : c.row_want) {
            const unsigned char *p = ft::pixel(pic.get(), 1, y);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(int{p[ch]}, want)
                    << "height " << c.height << ", base " << c.base << ", row " << y;
        }
    }
}

TEST(Effect, EmbossOnFlatPictures) {
    // Rows 0 and 1 keep 100; every later pixel is 100 + 127 - 100, also
    // where its sample would lie before the first pixel.
    for (auto [w, h] : {std::pair{5, 5}, {1, 6}, {2, 4}, {9, 3}}) {
        tt::Pic pic;
        ft::flat_picture(pic.get(), w, h, 100);
        EXPECT_EQ(pic_effect(pic.get(), 17), PicStatus::ok);
        const tt::Bytes after = tt::pixel_bytes(pic.get());
        for (size_t i = 0; i < after.size(); ++i) {
            const int y = static_cast<int>(i / (static_cast<size_t>(w) * 3));
            EXPECT_EQ(after[i], y < 2 ? 100 : 127) << w << "x" << h << " byte " << i;
        }
    }
}

// Grey pictures of 0 (or `base`) with a few set pixels; the listed pixels
// must come out at the given grey.
struct SampleCase {
    const char *name;
    int effect, width, height, base;
    std::vector<std::array<int, 3>> set;  // x, y, value
    std::vector<std::array<int, 3>> want; // x, y, value
};

// clang-format off
const SampleCase sample_cases[] = {
    // Two pixels left of pixel 0 is the second-to-last pixel of the row before.
    {"emboss, left side", 17, 4, 4, 100, {{2, 0, 40}}, {{0, 3, 187}}},
    // Samples before the first byte take the picture pixel nearest to where
    // they were meant to be: (0,0) for row 2, (0,1) for row 3 at width 1.
    {"emboss, before the buffer", 17, 4, 3, 100, {{0, 0, 50}},
     {{0, 2, 177}, {1, 2, 177}, {2, 2, 177}, {3, 2, 127}}},
    {"emboss, width 1", 17, 1, 6, 100, {{0, 0, 50}, {0, 1, 70}},
     {{0, 2, 177}, {0, 3, 157}, {0, 4, 177}, {0, 5, 157}}},
    {"relief, inside", 18, 7, 7, 0, {{3, 3, 100}, {3, 1, 30}, {3, 5, 40}, {1, 3, 20}, {5, 3, 10}},
     {{3, 3, 140}}},
    {"relief, left side", 18, 5, 7, 0, {{0, 3, 100}, {3, 2, 30}}, {{0, 3, 70}}},
    {"relief, right side", 18, 5, 7, 0, {{4, 3, 100}, {1, 4, 30}}, {{4, 3, 70}}},
    // Found by fuzzing: the left samples of the first pixels were indexed
    // with an unsigned offset that wrapped around. At width 2 the sample left
    // of pixel 0 is pixel 0 of the row before.
    {"relief, width 2", 18, 2, 7, 0, {{0, 3, 100}, {0, 2, 30}}, {{0, 3, 70}}},
    // One row: samples above and below are the pixel itself; left of the
    // first pixel and right of the last are the first and last pixel.
    {"relief, one row", 18, 3, 1, 0, {{0, 0, 10}, {1, 0, 50}, {2, 0, 90}},
     {{0, 0, 0}, {1, 0, 50}, {2, 0, 170}}},
};
// clang-format on

TEST(Effect, EmbossAndReliefSamples) {
    for (const SampleCase &c : sample_cases) {
        tt::Pic pic;
        ft::flat_picture(pic.get(), c.width, c.height, c.base);
        for (const auto &s : c.set)
            ft::set_grey(pic.get(), s[0], s[1], s[2]);
        EXPECT_EQ(pic_effect(pic.get(), c.effect), PicStatus::ok);
        for (const auto &w : c.want) {
            const unsigned char *p = ft::pixel(pic.get(), w[0], w[1]);
            EXPECT_EQ(int{p[0]}, w[2]) << c.name << " at " << w[0] << "," << w[1] << ": have "
                                       << int{p[0]} << ", want " << w[2];
        }
    }
}

TEST(Effect, ReliefLeavesFlatPicturesUnchanged) {
    for (auto [w, h] : {std::pair{1, 1}, {3, 3}, {5, 5}, {2, 7}, {9, 9}}) {
        tt::Pic pic;
        ft::flat_picture(pic.get(), w, h, 77);
        const tt::Bytes before = tt::pixel_bytes(pic.get());
        EXPECT_EQ(pic_effect(pic.get(), 18), PicStatus::ok);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), before) << w << "x" << h;
    }
}

// 60 pixels of grey 10, 60 of grey 200 and the odd pixel last.
void two_level_picture(PicRecord *pic, int r, int g, int b) {
    tt::Bytes bytes;
    for (int i = 0; i < 120; ++i)
        bytes.insert(bytes.end(), 3, i < 60 ? 10 : 200);
    bytes.insert(bytes.end(),
                 {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    ft::rgb_picture(pic, 11, 11, bytes);
}

TEST(Histogram, Cuts) {
    struct Case {
        const char *name;
        int width, height, r, g, b; // all pixels this colour
        int low, high;
    };
    const Case cases[] = {
        {"50 white", 5, 10, 255, 255, 255, 255, 0},
        {"51 white", 3, 17, 255, 255, 255, 255, 255},
        {"51 black", 3, 17, 0, 0, 0, 0, 0},
        {"mean truncates", 3, 17, 254, 255, 255, 254, 254},
    };
    int histogram[pic_histogram_entries];
    for (const Case &c : cases) {
        tt::Pic pic;
        ft::colour_picture(pic.get(), c.width, c.height, c.r, c.g, c.b);
        pic_histogram(pic.get(), histogram);
        EXPECT_EQ(histogram[257], c.low) << c.name << ": low cut";
        EXPECT_EQ(histogram[256], c.high) << c.name << ": high cut";
        EXPECT_EQ(histogram[(c.r + c.g + c.b) / 3], c.width * c.height) << c.name;
    }
    tt::Pic pic;
    two_level_picture(pic.get(), 0, 100, 255);
    pic_histogram(pic.get(), histogram);
    EXPECT_EQ(histogram[10], 60);
    EXPECT_EQ(histogram[200], 60);
    EXPECT_EQ(histogram[118], 1);
    EXPECT_EQ(histogram[257], 10);
    EXPECT_EQ(histogram[256], 200);
}

TEST(Effect, HistogramStretch) {
    // Cuts 10 and 200 widen to 5 and 227: v becomes 5 + (v - 10) x 222 / 190.
    tt::Pic pic;
    two_level_picture(pic.get(), 0, 100, 255);
    EXPECT_EQ(pic_effect(pic.get(), 15), PicStatus::ok);
    const tt::Bytes after = tt::pixel_bytes(pic.get());
    for (size_t i = 0; i < 360; ++i)
        EXPECT_EQ(after[i], i < 180 ? 5 : 227) << "byte " << i;
    EXPECT_EQ(ft::bytes_text(&after[360], 3), "0,110,255");

    // No bin above 50, or exactly one: nothing to stretch.
    for (auto [w, h] : {std::pair{5, 10}, {3, 17}}) {
        ft::colour_picture(pic.get(), w, h, 77, 80, 83);
        const tt::Bytes before = tt::pixel_bytes(pic.get());
        EXPECT_EQ(pic_effect(pic.get(), 15), PicStatus::ok);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), before) << w << "x" << h;
    }
}

TEST(Effect, NumbersOutsideTheTableCopyThePicture) {
    for (int effect : {24, 25, -1, INT_MIN, INT_MAX}) {
        tt::Pic pic;
        ft::rgb_picture(pic.get(), 3, 4);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        const tt::Bytes before = tt::pixel_bytes(pic.get());
        unsigned char *old = pic->pixels;
        EXPECT_EQ(pic_effect(pic.get(), effect), PicStatus::ok);
        EXPECT_NE(pic->pixels, old) << "effect " << effect;
        EXPECT_EQ(tt::pixel_bytes(pic.get()), before) << "effect " << effect;
        EXPECT_EQ(tt::progress_calls(), tt::rows(0, 3, 4)) << "effect " << effect;
    }
}

TEST(Effect, RefusalsLeaveTheRecordUnchanged) {
    // Another depth: nothing happens, whatever the number.
    for (int effect : {0, 1, 2, 6, 15, 16, 17, 18, 23, 24, -1}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 4, 5, 8);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        const tt::Snapshot before = tt::snapshot(pic.get());
        EXPECT_EQ(pic_effect(pic.get(), effect), PicResult(PicStatus::unsupported_depth, 8))
            << "effect " << effect;
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << "effect " << effect;
        EXPECT_TRUE(tt::progress_calls().empty()) << "effect " << effect;
    }
    // The effects that build a new buffer, refused it.
    for (int effect : {0, 1, 6, 15, 16, 17, 18, 24}) {
        tt::Pic pic;
        ft::rgb_picture(pic.get(), 4, 5);
        const tt::Snapshot before = tt::snapshot(pic.get());
        pic_fail_alloc_at(1);
        EXPECT_EQ(pic_effect(pic.get(), effect), PicStatus::out_of_memory) << "effect " << effect;
        pic_fail_alloc_at(0);
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << "effect " << effect;
    }
}

} // namespace
