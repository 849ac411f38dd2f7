/*
 * Runs pic_adjust on small 24-bit pictures and compares the bytes with values worked out by hand.
 * A table covers the arithmetic: percentages, contrast around 127, the band of bytes affected,
 * limiting and extreme arguments. Two more tests cover working in place with progress reports and
 * the refusal of other depths. The progress log is shared, so each test that reads it clears it
 * first.
 */
#include "filters/filters.h"
#include "support/filters.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

// Both byte lists need the same length, a multiple of 3, since the picture's width is taken from
// it.
struct ToneCase {
    const char *name;
    int red, green, blue, all, contrast, low, high;
    tt::Bytes in, want; // one or more R, G, B pixels in a row
};

// In "contrast 5", 100 gives (100-127) x 5 / 100 = -1, so 99, while 126 and 128 are too close to
// 127 to move. A channel's percentage is added to the one for all: red 5 and all 5 turn 100 into
// 110.
const ToneCase tone_cases[] = {
    // 10 x -5 / 100 truncates to 0, 20 x -5 / 100 is -1.
    {"all -5 on 10 and 20", 0, 0, 0, -5, 0, 0, 255, {10, 20, 0}, {10, 19, 0}},
    {"contrast 5",
     0,
     0,
     0,
     0,
     5,
     0,
     255,
     {0, 126, 127, 128, 255, 100},
     {0, 126, 127, 128, 255, 99}},
    {"contrast -100", 0, 0, 0, 0, -100, 0, 255, {0, 200, 255}, {127, 127, 127}},
    {"band 128..255, all 10", 0, 0, 0, 10, 0, 128, 255, {100, 200, 130}, {100, 220, 143}},
    {"red 200 limits to 255", 200, 0, 0, 0, 0, 0, 255, {100, 100, 100}, {255, 100, 100}},
    // 300 goes into the contrast step unlimited: (300-127) x 50 / 100 + 127.
    {"no limit between steps", 200, 0, 0, 0, -50, 0, 255, {100, 100, 100}, {213, 114, 114}},
    // The band test looks at the byte before the change: 115 becomes 126, past the band.
    {"band on the original byte", 0, 0, 0, 10, 0, 0, 120, {115, 121, 0}, {126, 121, 0}},
    {"channels and all add", 5, -5, 10, 5, 0, 0, 255, {100, 100, 100}, {110, 100, 115}},
    {"zero everything",
     0,
     0,
     0,
     0,
     0,
     0,
     255,
     {0, 1, 127, 128, 254, 255},
     {0, 1, 127, 128, 254, 255}},
    {"empty band", 0, 0, 0, 50, 50, 200, 100, {0, 150, 255}, {0, 150, 255}},
    // Sums and products past 32 bits must neither wrap nor trap.
    {"huge percentages", INT_MAX, INT_MIN, 0, INT_MAX, 0, 0, 255, {1, 1, 1}, {255, 1, 255}},
    {"huge contrast", 0, 0, 0, INT_MAX, INT_MIN, 0, 255, {1, 0, 127}, {0, 255, 0}},
    {"huge both", 0, 0, 0, INT_MAX, INT_MAX, 0, 255, {1, 0, 200}, {255, 0, 255}},
    {"band of everything", 0, 0, 0, -200, 0, INT_MIN, INT_MAX, {0, 100, 255}, {0, 0, 0}},
};

TEST(Adjust, WorkedValues) {
    for (const ToneCase &c : tone_cases) {
        tt::Pic pic;
        const int width = static_cast<int>(c.in.size() / 3);
        ft::rgb_picture(pic.get(), width, 1, c.in);
        EXPECT_EQ(pic_adjust(pic.get(), c.red, c.green, c.blue, c.all, c.contrast, c.low, c.high),
                  PicStatus::ok);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want)
            << c.name << ": have " << ft::bytes_text(pic->pixels, c.in.size()) << ", want "
            << ft::bytes_text(c.want.data(), c.want.size());
    }
}

TEST(Adjust, WorksInPlaceAndReportsEveryRow) {
    tt::Pic pic;
    ft::rgb_picture(pic.get(), 3, 4);
    unsigned char *before = pic->pixels;
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    // Read after the picture exists, so its own buffer is left out and any allocation by
    // pic_adjust shows.
    const long allocations = pic_alloc_count();
    EXPECT_EQ(pic_adjust(pic.get(), 0, 0, 0, 10, 0, 0, 255), PicStatus::ok);
    EXPECT_EQ(pic->pixels, before);
    EXPECT_EQ(pic_alloc_count(), allocations);
    EXPECT_EQ(tt::progress_calls(), tt::rows(0, 3, 4));
}

TEST(Adjust, OtherDepthsUntouched) {
    for (int bits : {1, 4, 8}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 5, 3, bits);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        const tt::Snapshot before = tt::snapshot(pic.get());
        // The refused depth comes back as the detail, and the refusal must come before the first
        // progress report.
        EXPECT_EQ(pic_adjust(pic.get(), 50, 50, 50, 50, 50, 0, 255),
                  PicResult(PicStatus::unsupported_depth, bits));
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << bits << "-bit";
        EXPECT_TRUE(tt::progress_calls().empty()) << bits << "-bit";
    }
}

} // namespace
