// Every operation over every small size and depth. Run under the asan preset
// this shows that no size, rectangle or angle reads or writes outside a
// buffer; the nearest-sample, crop and quarter-turn results are also checked
// pixel by pixel against a plain reading of the rules.
#include "geometry/geometry.h"

#include "core/alloc.h"
#include "core/status.h"
#include "support/geometry.h"
#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Nine pixels is one more than a byte of 1-bit pixels holds, so the sweep covers rows that end
// inside a byte, exactly on its edge at 8, and just past it.
constexpr int max_side = 9;
constexpr int depths[] = {1, 4, 8, 24};

// Source position of destination position p, clamped to the picture.
int take(int p, int from, int to) {
    // The ratio is worked out before the multiplication, since another order could round
    // differently near a half. From 3 to 2, position 1 gives 1 * 1.5 + 0.5 = 2. From 2 to 4,
    // position 3 gives 2.0, which is past the last column and is brought back to 1.
    const double at = std::trunc(p * (double(from) / double(to)) + 0.5);
    return at > from - 1 ? from - 1 : int(at);
}

// make_picture leaves a spare byte after the pixels; the sweep wants
// buffers of the exact size so that a read one byte past the end shows.
void make_exact(PicRecord *pic, int width, int height, int bits, const tt::Bytes &pixels = {}) {
    tt::make_picture(pic, width, height, bits, pixels);
    const tt::Bytes bytes = tt::pixel_bytes(pic);
    // The new block comes from pic_alloc so that it pairs with pic_free, like the one it replaces.
    // The copy is taken before the old pixels go, and pic holds the new block afterwards.
    auto *exact = static_cast<unsigned char *>(pic_alloc(bytes.size()));
    std::memcpy(exact, bytes.data(), bytes.size());
    pic_free(pic->pixels);
    pic->pixels = exact;
}

} // namespace

TEST(Sweep, ResizeEverySmallSize) {
    for (int bits : depths)
        for (int w = 1; w <= max_side; ++w)
            for (int h = 1; h <= max_side; ++h) {
                // This reference stays untouched, because pic_resize changes its picture in place;
                // each target size starts from a fresh exact copy.
                tt::Pic source;
                tt::make_picture(source.get(), w, h, bits);
                const tt::Bytes bytes = tt::pixel_bytes(source.get());
                for (int nw = 1; nw <= max_side; ++nw)
                    for (int nh = 1; nh <= max_side; ++nh) {
                        tt::Pic pic;
                        make_exact(pic.get(), w, h, bits, bytes);
                        EXPECT_EQ(pic_resize(pic.get(), nw, nh), PicStatus::ok);
                        ASSERT_EQ(pic->width, nw);
                        ASSERT_EQ(pic->height, nh);
                        ASSERT_EQ(pic->bits, bits);
                        // One growing side is enough to skip the pixel check at 24 bits: 4x4 to
                        // 5x2 is left out although its height shrinks. The call itself and the
                        // size checks above have already run.
                        if (bits == 24 && (nw > w || nh > h)) continue; // weighted average
                        for (int y = 0; y < nh; ++y)
                            for (int x = 0; x < nw; ++x)
                                ASSERT_EQ(gt::pixel(pic.get(), x, y),
                                          gt::pixel(source.get(), take(x, w, nw), take(y, h, nh)))
                                    << bits << "-bit " << w << "x" << h << " to " << nw << "x" << nh
                                    << " at " << x << "," << y;
                        // A width that is a multiple of 8 leaves no spare bits. For nw = 9 a row
                        // takes (9 + 7) / 8 = 2 bytes and the mask is 0xff >> 1 = 0x7f, the seven
                        // bits after the ninth pixel.
                        if (bits == 1 && nw % 8 != 0 && (nw != w || nh != h)) {
                            // Unused low bits of each row's last byte are 0.
                            const size_t row = size_t(nw + 7) / 8;
                            for (int y = 0; y < nh; ++y)
                                ASSERT_EQ(
                                    pic->pixels[size_t(y) * row + row - 1] & (0xff >> (nw % 8)), 0)
                                    << w << "x" << h << " to " << nw << "x" << nh << " row " << y;
                        }
                    }
            }
}

TEST(Sweep, CropEveryColumnRange) {
    // Every x and width; rows at and around both edges.
    for (int bits : depths)
        for (int w = 1; w <= max_side; ++w)
            for (int h = 1; h <= max_side; ++h) {
                tt::Pic source;
                tt::make_picture(source.get(), w, h, bits);
                const tt::Bytes bytes = tt::pixel_bytes(source.get());
                // Columns start one left of the picture and go to one past its last, with widths
                // from -1 up to one column too many. The last two heights reach exactly the bottom
                // row and one row below it. For small h the lists repeat values, which changes
                // nothing.
                for (int x = -1; x <= w; ++x)
                    for (int cw = -1; x + cw <= w + 1; ++cw)
                        for (int y : {-1, 0, 1, h - 1, h})
                            for (int ch : {-1, 0, 1, h - y, h - y + 1}) {
                                tt::Pic pic;
                                make_exact(pic.get(), w, h, bits, bytes);
                                Pic_Crop(pic.get(), x, y, cw, ch);
                                // A crop needs at least one pixel, and its right and bottom edges
                                // may touch the picture's but not pass them. With w = 9 and x = 7,
                                // cw = 2 is accepted and cw = 3 is not.
                                const bool inside = x >= 0 && y >= 0 && cw >= 1 && ch >= 1 &&
                                                    x + cw <= w && y + ch <= h;
                                if (!inside) {
                                    ASSERT_EQ(pic->width, w);
                                    ASSERT_EQ(tt::pixel_bytes(pic.get()), bytes);
                                    continue;
                                }
                                ASSERT_EQ(pic->width, cw);
                                ASSERT_EQ(pic->height, ch);
                                // At 1 bit the crop starts at the byte that holds x, while the
                                // width stays cw. So x = 5 with cw = 3 yields source columns 0 to
                                // 2, and x = 8 starts at column 8.
                                const int left = bits == 1 ? x / 8 * 8 : x;
                                for (int yy = 0; yy < ch; ++yy)
                                    for (int xx = 0; xx < cw; ++xx)
                                        ASSERT_EQ(gt::pixel(pic.get(), xx, yy),
                                                  gt::pixel(source.get(), left + xx, y + yy))
                                            << bits << "-bit " << w << "x" << h << " crop " << x
                                            << "," << y << "," << cw << "," << ch;
                            }
            }
}

TEST(Sweep, QuarterTurnEverySmallSize) {
    for (int bits : depths)
        for (int w = 1; w <= max_side; ++w)
            for (int h = 1; h <= max_side; ++h) {
                tt::Pic source, pic;
                tt::make_picture(source.get(), w, h, bits);
                make_exact(pic.get(), w, h, bits, tt::pixel_bytes(source.get()));
                Pic_Rotate(pic.get());
                // The quarter turn leaves a 1-bit picture as it was, down to the last byte.
                if (bits == 1) {
                    ASSERT_EQ(tt::pixel_bytes(pic.get()), tt::pixel_bytes(source.get()));
                    continue;
                }
                ASSERT_EQ(pic->width, h);
                ASSERT_EQ(pic->height, w);
                // The turn is clockwise: source row i becomes column h - 1 - i. In a 3x2 picture
                // the top left pixel (0,0) lands at (1,0), the top right of the 2x3 result.
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j)
                        ASSERT_EQ(gt::pixel(pic.get(), h - 1 - i, j),
                                  gt::pixel(source.get(), j, i));
            }
}

TEST(Sweep, ShearRotationEverySmallSizeAndExtremeAngle) {
    // -0.0 compares equal to 0.0 and so counts as a valid angle; 90.0, values below zero and NaN
    // do not. The last entry is the closest double below 90, where the tangent is enormous.
    const double angles[] = {0.0,
                             -0.0,
                             1e-300,
                             1e-9,
                             0.5,
                             1.0,
                             29.999999,
                             30.0,
                             45.0,
                             60.0,
                             80.0,
                             89.0,
                             89.9,
                             89.99,
                             89.999,
                             90.0,
                             -1e-9,
                             90.000001,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::nextafter(90.0, 0.0)};
    // Near 90 degrees the canvas grows fast; a 4 MB limit keeps the sweep
    // quick and sends the larger canvases down the refusal path.
    struct Limit {
        // Tied to a scope, the variable is removed even when an ASSERT leaves the test early, so
        // later tests do not inherit the limit.
        Limit() { setenv("TIVRA_MAX_PIXEL_BYTES", "4000000", 1); }
        ~Limit() { unsetenv("TIVRA_MAX_PIXEL_BYTES"); }
    } limit;
    for (int bits : depths)
        for (int w = 1; w <= max_side; ++w)
            for (int h = 1; h <= max_side; ++h)
                for (double degrees : angles) {
                    tt::Pic pic;
                    make_exact(pic.get(), w, h, bits);
                    const tt::Bytes before = tt::pixel_bytes(pic.get());
                    const PicResult result = pic_rotate_angle(pic.get(), degrees);
                    // The range is negated as a whole because comparisons with NaN are false,
                    // which puts NaN on the refused side. too_large counts as a refusal at
                    // whatever angle it comes up.
                    if (bits == 1 || !(degrees >= 0.0 && degrees < 90.0) ||
                        result == PicStatus::too_large) {
                        ASSERT_FALSE(result.ok()) << degrees;
                        ASSERT_EQ(pic->width, w) << degrees;
                        ASSERT_EQ(tt::pixel_bytes(pic.get()), before) << degrees;
                        continue;
                    }
                    ASSERT_EQ(result, PicStatus::ok) << degrees;
                    // The canvas widens by t * h and grows in height by t * w, with fractions
                    // dropped. At 60 degrees a 3x2 picture gives int(1.732 * 2 + 3) = 6 by
                    // int(1.732 * 3 + 2) = 7. Pixels are not compared here, just the sizes.
                    const double t = std::tan(degrees * 3.141592653589793 / 180.0);
                    ASSERT_EQ(pic->width, int(t * h + w))
                        << bits << "-bit " << w << "x" << h << " " << degrees;
                    ASSERT_EQ(pic->height, int(t * w + h))
                        << bits << "-bit " << w << "x" << h << " " << degrees;
                }
}
