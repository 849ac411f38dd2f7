#include "filters/filters.h"
#include "support/filters.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A grey picture of `others` with one grey pixel of `centre` in the middle.
struct CentreCase {
    const char *name;
    double amount;
    int width, height, centre, others, want;
};

const CentreCase centre_cases[] = {
    {"sharpen 2.5, 3x3", 2.5, 3, 3, 100, 90, 103}, // t = 102.96
    {"sharpen 2.5, 5x5", 2.5, 5, 5, 100, 90, 103},
    {"sharpen 9 bright", 9.0, 3, 3, 100, 50, 255}, // t about 500
    {"sharpen 9 dark", 9.0, 3, 3, 50, 100, 0},     // t about -350
    {"sharpen 12 acts as 9", 12.0, 3, 3, 100, 50, 255},
    {"blur -2.5, 5x5", -2.5, 5, 5, 100, 60, 90}, // t = 90.476
    {"blur -2.5, 7x7", -2.5, 7, 7, 100, 60, 90},
    {"blur -9", -9.0, 7, 7, 100, 60, 79}, // 5360 / 68 = 78.8
    {"blur -20 acts as -9", -20.0, 7, 7, 100, 60, 79},
    {"blur -infinity acts as -9", -std::numeric_limits<double>::infinity(), 7, 7, 100, 60, 79},
};

TEST(Sharpen, WorkedValues) {
    for (const CentreCase &c : centre_cases) {
        tt::Pic pic;
        ft::flat_picture(pic.get(), c.width, c.height, c.others);
        ft::set_grey(pic.get(), c.width / 2, c.height / 2, c.centre);
        EXPECT_EQ(pic_sharpen(pic.get(), c.amount), PicStatus::ok);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool middle = x == c.width / 2 && y == c.height / 2;
                const unsigned char *p = ft::pixel(pic.get(), x, y);
                const int want = middle ? c.want : c.others;
                // Neighbours of the centre change too; only the centre and
                // the untouched border pixels are checked.
                if (!middle && x > 0 && y > 0 && x < c.width - 1 && y < c.height - 1) continue;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_EQ(p[ch], want) << c.name << " at " << x << "," << y << ": have "
                                           << int{p[ch]} << ", want " << want;
            }
        }
    }
}

// Blur samples are taken by byte offset: beside the sides they come from the
// neighbouring rows. Centre 100, the four named pixels 60, all else 0.
struct OffsetCase {
    const char *name;
    int width, height, x, y;
    int samples[4][2]; // x, y
};

const OffsetCase offset_cases[] = {
    // Pixel 1: upper-left is the last pixel three rows up, lower-left the
    // last pixel of the next row.
    {"left side", 5, 8, 1, 3, {{4, 0}, {3, 1}, {4, 4}, {3, 5}}},
    // Pixel width-2: upper-right is the first pixel of the previous row,
    // lower-right the first pixel three rows down.
    {"right side", 5, 8, 3, 3, {{1, 1}, {0, 2}, {1, 5}, {0, 6}}},
    {"inside", 6, 9, 2, 4, {{0, 2}, {4, 2}, {0, 6}, {4, 6}}},
};

TEST(Blur, SamplesByByteOffset) {
    for (const OffsetCase &c : offset_cases) {
        tt::Pic pic;
        ft::flat_picture(pic.get(), c.width, c.height, 0);
        ft::set_grey(pic.get(), c.x, c.y, 100);
        for (const auto &s : c.samples)
            ft::set_grey(pic.get(), s[0], s[1], 60);
        EXPECT_EQ(pic_sharpen(pic.get(), -2.5), PicStatus::ok);
        const unsigned char *p = ft::pixel(pic.get(), c.x, c.y);
        EXPECT_EQ(ft::bytes_text(p, 3), "90,90,90") << c.name;
    }
}

// Found by fuzzing (clang's undefined-behaviour check): in rows away from
// the buffer's ends, the samples two pixels left of a row's second pixel
// were indexed with an unsigned offset that wrapped around. They are the
// bytes at the end of the rows two above and two below, as in memory.
TEST(Blur, NarrowRowsSampleTheEndOfTheRowBefore) {
    const int width = 3, height = 8;
    const size_t w3 = 3 * width;
    tt::Pic pic;
    tt::Bytes bytes(w3 * height);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 29 % 200 + 20);
    tt::make_picture(pic.get(), width, height, 24, bytes);
    EXPECT_EQ(pic_sharpen(pic.get(), -2.5), PicStatus::ok);
    for (int y = 3; y + 4 <= height; ++y) {
        for (size_t j = 3; j + 3 < w3; ++j) {
            const size_t pos = size_t(y) * w3 + j;
            const int s4 = bytes[pos - 2 * w3 - 6] + bytes[pos - 2 * w3 + 6] +
                           bytes[pos + 2 * w3 - 6] + bytes[pos + 2 * w3 + 6];
            const double t = (32.0 * bytes[pos] + 2.5 * s4) / 42.0;
            const int want = std::clamp(static_cast<int>(std::lround(t)), 0, 255);
            EXPECT_NEAR(pic->pixels[pos], want, t - std::floor(t) == 0.5 ? 1 : 0)
                << "row " << y << " byte " << j << ": have " << int(pic->pixels[pos]) << ", want "
                << want;
        }
    }
}

TEST(Blur, SamplesOutsideTheBufferTakeTheNearestEdgePixel) {
    // 5x5 of 80 with the first and last pixel 20: row 2 is the only blurred
    // row. Pixel 1's upper-left sample lies before the buffer and reads the
    // first pixel; pixel 3's lower-right lies past it and reads the last one.
    tt::Pic pic;
    ft::flat_picture(pic.get(), 5, 5, 80);
    ft::set_grey(pic.get(), 0, 0, 20);
    ft::set_grey(pic.get(), 4, 4, 20);
    const tt::Bytes before = tt::pixel_bytes(pic.get());
    EXPECT_EQ(pic_sharpen(pic.get(), -2.5), PicStatus::ok);
    const int want_row2[5] = {80, 76, 73, 76, 80};
    const tt::Bytes after = tt::pixel_bytes(pic.get());
    for (size_t i = 0; i < after.size(); ++i) {
        const size_t x = i / 3 % 5, y = i / 15;
        const int want = y == 2 ? want_row2[x] : before[i];
        EXPECT_EQ(after[i], want) << "pixel " << x << "," << y;
    }
}

TEST(Sharpen, FlatPicturesStayFlat) {
    for (int value : {0, 1, 128, 254, 255}) {
        for (double amount : {0.5, 2.5, 9.0, -0.5, -2.5, -9.0}) {
            for (int size : {5, 8}) {
                tt::Pic pic;
                ft::flat_picture(pic.get(), size, size, value);
                const tt::Bytes before = tt::pixel_bytes(pic.get());
                EXPECT_EQ(pic_sharpen(pic.get(), amount), PicStatus::ok);
                EXPECT_EQ(tt::pixel_bytes(pic.get()), before)
                    << "value " << value << ", amount " << amount << ", size " << size;
            }
        }
    }
}

TEST(Sharpen, SmallPicturesComeBackAsIdenticalCopies) {
    struct Case {
        int width, height;
        double amount;
    };
    const Case cases[] = {{9, 1, 2.5}, {9, 2, 2.5},  {9, 4, -2.5}, {9, 3, -2.5}, {1, 9, 2.5},
                          {2, 9, 2.5}, {1, 9, -2.5}, {2, 9, -2.5}, {1, 1, -9.0}};
    for (const Case &c : cases) {
        tt::Pic pic;
        ft::rgb_picture(pic.get(), c.width, c.height);
        const tt::Bytes before = tt::pixel_bytes(pic.get());
        unsigned char *old = pic->pixels;
        EXPECT_EQ(pic_sharpen(pic.get(), c.amount), PicStatus::ok);
        EXPECT_NE(pic->pixels, old) << c.width << "x" << c.height << " by " << c.amount;
        EXPECT_EQ(tt::pixel_bytes(pic.get()), before)
            << c.width << "x" << c.height << " by " << c.amount;
    }
}

TEST(Sharpen, ProgressCoversRowsOneToHeightMinusTwo) {
    for (double amount : {2.5, -2.5}) {
        tt::Pic pic;
        ft::rgb_picture(pic.get(), 4, 6);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        EXPECT_EQ(pic_sharpen(pic.get(), amount), PicStatus::ok);
        EXPECT_EQ(tt::progress_calls(), tt::rows(1, 4, 6)) << "amount " << amount;
    }
}

TEST(Sharpen, RefusalsLeaveTheRecordUnchanged) {
    struct Case {
        const char *name;
        int bits;
        double amount;
        long fail_at; // allocation to fail, 0 for none
    };
    const Case cases[] = {
        {"amount 0", 24, 0.0, 0},
        {"amount -0", 24, -0.0, 0},
        {"amount NaN", 24, std::nan(""), 0},
        {"8-bit sharpen", 8, 2.5, 0},
        {"4-bit blur", 4, -2.5, 0},
        {"1-bit", 1, 2.5, 0},
        {"no memory, sharpen", 24, 2.5, 1},
        {"no memory, blur", 24, -2.5, 1},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        if (c.bits == 24)
            ft::rgb_picture(pic.get(), 6, 6);
        else
            tt::make_picture(pic.get(), 6, 6, c.bits);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        const tt::Snapshot before = tt::snapshot(pic.get());
        const long allocations = pic_alloc_count();
        pic_fail_alloc_at(c.fail_at);
        const PicResult result = pic_sharpen(pic.get(), c.amount);
        pic_fail_alloc_at(0);
        // An amount of 0 (or none) is no change at all.
        const PicResult want = c.bits != 24     ? PicResult(PicStatus::unsupported_depth, c.bits)
                               : c.fail_at != 0 ? PicResult(PicStatus::out_of_memory)
                                                : PicResult();
        EXPECT_EQ(result, want) << c.name;
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << c.name;
        EXPECT_TRUE(tt::progress_calls().empty()) << c.name;
        if (c.fail_at == 0) {
            EXPECT_EQ(pic_alloc_count(), allocations) << c.name;
        }
    }
}

} // namespace
