/*
 * Checks rotation by an angle from 0 up to, but not including, 90 degrees, which scatters source
 * pixels onto a larger canvas. With t the tangent of the angle, source (x, y) goes to row trunc(t
 * (width - x) + y) and column x + trunc(t y), and is written again one column to the right if that
 * is inside the canvas. Later writes replace earlier ones, so the order of the source walk is part
 * of the result. Small cases are compared with hand-made canvases, large ones with a plain scatter
 * written out in the test, and failures with an unchanged record.
 */
#include "geometry/geometry.h"

#include "core/alloc.h"
#include "core/status.h"
#include "support/geometry.h"
#include "support/test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(RotateAngle, ThirtyDegreesOnFourByThree) {
    // Source pixels numbered 1..12 row by row; 0 is the canvas. The top-right
    // pixel (4) fills row 0, columns 3 and 4; the bottom-left one (9) row 4,
    // columns 1 and 2; the top-left one (1) sits at row 2, column 0, its
    // second write replaced by pixel 6. The bottom-right pixel (12) lands in
    // the last column, and its second write is dropped: row 3 starts with 5.
    const tt::Bytes want = {
        0, 0, 0,  4,  4,  //
        0, 2, 3,  8,  8,  //
        1, 6, 7,  7,  12, //
        5, 5, 10, 11, 11, //
        0, 9, 9,  0,  0,
    };
    tt::Bytes numbered;
    for (uint8_t v = 1; v <= 12; ++v)
        numbered.push_back(v);
    // Both depths share one expected canvas, so the scatter must place pixels alike whatever their
    // size in bytes.
    for (int bits : {8, 24}) {
        // 24-bit pixels v become (v, v + 100, v + 200); the canvas stays 0.
        auto widen = [bits](const tt::Bytes &values) {
            tt::Bytes bytes;
            for (uint8_t v : values) {
                if (bits == 8) {
                    bytes.push_back(v);
                } else {
                    // The largest value is 12 + 200 = 212, which still fits a byte. The three
                    // channels of a pixel differ, so swapped or shifted bytes would show.
                    const uint8_t g = v ? uint8_t(v + 100) : 0, b = v ? uint8_t(v + 200) : 0;
                    bytes.insert(bytes.end(), {v, g, b});
                }
            }
            return bytes;
        };
        const tt::Bytes source = widen(numbered), expected = widen(want);
        tt::Pic pic;
        tt::make_picture(pic.get(), 4, 3, bits, source);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        EXPECT_EQ(pic_rotate_angle(pic.get(), 30.0), PicStatus::ok);
        ASSERT_EQ(pic->width, 5) << bits;
        ASSERT_EQ(pic->height, 5) << bits;
        const tt::Bytes have = tt::pixel_bytes(pic.get());
        const size_t bpp = bits == 8 ? 1 : 3;
        for (size_t i = 0; i < have.size(); ++i)
            EXPECT_EQ(have[i], expected[i])
                << bits << "-bit row " << i / bpp / 5 << " column " << i / bpp % 5;
        // Three source rows give three reports, although the canvas has five rows.
        EXPECT_EQ(tt::progress_calls(), tt::rows(3)) << "have " << tt::show(tt::progress_calls());
    }
}

TEST(RotateAngle, ZeroDegreesPutsEveryPixelBack) {
    // With t = 0 each pixel lands on its own place and its second write spoils the right-hand
    // neighbour. The picture comes back intact because that neighbour is written afterwards, and
    // because the last column's second write is dropped. At width 1 there is no room for any
    // second write.
    for (int bits : {4, 8, 24})
        for (int size : {1, 2, 7}) {
            tt::Pic pic;
            tt::make_picture(pic.get(), size, size + 1, bits);
            const tt::Bytes before = tt::pixel_bytes(pic.get());
            EXPECT_EQ(pic_rotate_angle(pic.get(), 0.0), PicStatus::ok);
            EXPECT_EQ(pic->width, size);
            EXPECT_EQ(pic->height, size + 1);
            EXPECT_EQ(tt::pixel_bytes(pic.get()), before) << bits << "-bit " << size;
        }
}

TEST(RotateAngle, SteepAnglesGrowTheCanvas) {
    // 89 degrees: t = 57.29; the canvas is trunc(t h + w) x trunc(t w + h).
    tt::Pic pic;
    // Pixels are numbered from 1 because 0 is the canvas, so a value found there names the source
    // pixel it came from.
    tt::make_picture(pic.get(), 3, 2, 8, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(pic_rotate_angle(pic.get(), 89.0), PicStatus::ok);
    ASSERT_EQ(pic->width, 117);  // 114.58 + 3
    ASSERT_EQ(pic->height, 173); // 171.87 + 2
    // The top-left pixel lands in row trunc(3t) = 171, column 0 and 1.
    EXPECT_EQ(gt::pixel(pic.get(), 0, 171), 1u);
    EXPECT_EQ(gt::pixel(pic.get(), 1, 171), 1u);
    // The bottom-right pixel: row trunc(t + 1) = 58, column 2 + trunc(t) = 59.
    EXPECT_EQ(gt::pixel(pic.get(), 59, 58), 6u);
    EXPECT_EQ(gt::pixel(pic.get(), 60, 58), 6u);
}

TEST(RotateAngle, RefusalsAndFailuresLeaveTheRecord) {
    struct Case {
        const char *name;
        int bits, size;
        double degrees;
        long fail_at;
        PicStatus want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The accepted range includes 0 and excludes 90, and even -1e-300 counts as negative. NaN
    // compares false with everything, so a test for "below 0 or at least 90" would let it through.
    // At 89.9999999999 degrees t is about 5.7e11 and one side alone passes int; at 89.9999 t is
    // about 573000, each side is about 5.2 million and fits, but their product in bytes does not.
    const Case cases[] = {
        {"-1 degrees", 8, 3, -1.0, 0, PicStatus::bad_argument},
        {"91 degrees", 8, 3, 91.0, 0, PicStatus::bad_argument},
        {"just below 0", 24, 3, -1e-300, 0, PicStatus::bad_argument},
        {"exactly 90", 24, 3, 90.0, 0, PicStatus::bad_argument},
        {"NaN", 8, 3, nan, 0, PicStatus::bad_argument},
        {"infinity", 8, 3, inf, 0, PicStatus::bad_argument},
        {"1-bit", 1, 3, 30.0, 0, PicStatus::unsupported_depth},
        {"16-bit", 16, 3, 30.0, 0, PicStatus::unsupported_depth},
        {"size past int", 8, 3, 89.9999999999, 0, PicStatus::too_large},
        {"bytes past limit", 24, 9, 89.9999, 0, PicStatus::too_large},
        {"first allocation", 24, 3, 30.0, 1, PicStatus::out_of_memory},
        {"second allocation", 8, 3, 30.0, 2, PicStatus::out_of_memory},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gt::refused(c.name, c.size, c.bits, c.fail_at,
                              [&](PicRecord *p) { return pic_rotate_angle(p, c.degrees); }),
                  c.want)
            << c.name;
}

TEST(RotateAngle, LargePicturesMatchTheRowByRowScatter) {
    // Pictures wider and taller than the blocks the rotation works in, each
    // pixel unlike its neighbours, against the plain walk of the source row
    // by row where a later write replaces an earlier one.
    struct Case {
        int width, height, bits;
        double degrees;
    };
    const Case cases[] = {{600, 70, 24, 0.3},  {600, 70, 24, 30.0}, {600, 70, 8, 30.0},
                          {70, 600, 24, 20.0}, {129, 300, 8, 44.0}, {600, 70, 8, 45.0},
                          {531, 77, 24, 75.0}, {260, 35, 8, 89.0}};
    for (const Case &c : cases) {
        const size_t bpp = c.bits == 8 ? 1 : 3;
        tt::Bytes source(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * bpp);
        // Neighbouring bytes differ by 37 modulo 256, and each row adds a further 11, so a pixel
        // put one place off is visible.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i * 37 + i / bpp / static_cast<size_t>(c.width) * 11);
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, c.bits, source);
        ASSERT_EQ(pic_rotate_angle(pic.get(), c.degrees), PicStatus::ok);

        const double t = std::tan(c.degrees * 3.141592653589793 / 180.0);
        const size_t w = static_cast<size_t>(t * c.height + c.width);
        const size_t h = static_cast<size_t>(t * c.width + c.height);
        // The canvas sizes are asserted first, because the expected buffer is sized from w and h
        // and compared byte by byte with the real one.
        ASSERT_EQ(static_cast<size_t>(pic->width), w);
        ASSERT_EQ(static_cast<size_t>(pic->height), h);
        tt::Bytes want(w * h * bpp, 0);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // For 600 x 70 at 30 degrees t is about 0.577, so the top-left pixel goes to row
                // trunc(346.41) = 346. The lowest row used is trunc(346.41 + 69) = 415, inside the
                // canvas of 416.
                const size_t r = static_cast<size_t>(t * (c.width - x) + y);
                const size_t col = static_cast<size_t>(x) + static_cast<size_t>(y * t);
                const uint8_t *s = &source[(static_cast<size_t>(y) * static_cast<size_t>(c.width) +
                                            static_cast<size_t>(x)) *
                                           bpp];
                for (size_t k = 0; k < bpp; ++k) {
                    want[(r * w + col) * bpp + k] = s[k];
                    // Without this bound a second write in the last column would spill into the
                    // start of the next row.
                    if (col + 1 < w) want[(r * w + col + 1) * bpp + k] = s[k];
                }
            }
        const tt::Bytes have = tt::pixel_bytes(pic.get());
        ASSERT_EQ(have.size(), want.size());
        // Looking for the first difference gives one message with a byte offset, where a check per
        // byte could flood the log. The equal sizes asserted above keep the index inside both
        // buffers.
        size_t first = 0;
        while (first < want.size() && have[first] == want[first])
            ++first;
        EXPECT_EQ(first, want.size()) << c.width << "x" << c.height << " " << c.bits << "-bit at "
                                      << c.degrees << ": first difference at byte " << first;
    }
}
