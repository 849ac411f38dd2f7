/*
 * Checks resizing at 1, 4, 8 and 24 bits, which splits into two methods: nearest samples in
 * general, and a weighted average when a 24-bit picture grows on either axis. Expected pixels are
 * worked out by hand from one coordinate rule, destination index times old size over new size plus
 * 0.5, truncated and clamped to the last source pixel. Further tests cover the repacking of 1-bit
 * rows, the progress reports and the unchanged size, which must do no work. Refusals and injected
 * allocation failures must give the right status and leave the record alone.
 */
#include "geometry/geometry.h"

#include "core/alloc.h"
#include "core/status.h"
#include "support/geometry.h"
#include "support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// 24-bit pixel bytes from 0xRRGGBB values, row-major.
tt::Bytes rgb(std::initializer_list<uint32_t> values) {
    tt::Bytes bytes;
    for (uint32_t v : values) {
        // The cast keeps the low eight bits of each shifted value, so 0x0a141e yields 0a, 14, 1e
        // in red, green, blue order.
        bytes.push_back(static_cast<uint8_t>(v >> 16));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

} // namespace

TEST(Resize, NearestSamplesFollowTheCoordinateRule) {
    // Source position of each destination position, rows and columns alike.
    // Enlargements clamp positions past the last one to the edge.
    struct Case {
        const char *name;
        int from, to;
        std::vector<int> take;
    };
    // For 10 to 4 the step is 2.5: positions 0.5, 3, 5.5 and 8 truncate to 0, 3, 5 and 8. For 2 to
    // 4 the last position is 3 x 0.5 + 0.5 = 2, one past the end, and is clamped to 1.
    const Case cases[] = {
        {"4 to 2", 4, 2, {0, 2}},
        // The last destination pixel takes the source row's last pixel.
        {"3 to 2", 3, 2, {0, 2}},
        {"5 to 3", 5, 3, {0, 2, 3}},
        {"10 to 4", 10, 4, {0, 3, 5, 8}},
        {"2 to 4", 2, 4, {0, 1, 1, 1}},
        {"3 to 7", 3, 7, {0, 0, 1, 1, 2, 2, 2}},
    };
    for (const Case &c : cases) {
        for (int bits : {1, 4, 8, 24}) {
            if (bits == 24 && c.to > c.from) continue; // growth takes the weighted average
            tt::Pic pic;
            tt::make_picture(pic.get(), c.from, c.from, bits);
            // The copy is taken before the resize, because pic is changed in place and the
            // expected pixels must come from the old picture.
            tt::Pic source;
            tt::make_picture(source.get(), c.from, c.from, bits, tt::pixel_bytes(pic.get()));
            EXPECT_EQ(pic_resize(pic.get(), c.to, c.to), PicStatus::ok);
            ASSERT_EQ(pic->width, c.to) << c.name << " bits " << bits;
            ASSERT_EQ(pic->height, c.to) << c.name << " bits " << bits;
            for (int y = 0; y < c.to; ++y)
                for (int x = 0; x < c.to; ++x)
                    EXPECT_EQ(gt::pixel(pic.get(), x, y),
                              gt::pixel(source.get(), c.take[size_t(x)], c.take[size_t(y)]))
                        << c.name << " bits " << bits << " at " << x << "," << y << ": want source "
                        << c.take[size_t(x)] << "," << c.take[size_t(y)];
        }
    }
}

TEST(Resize, EnlargementWeighsCentreTwiceAndDiagonalsOnce) {
    // 3x3 to 3x4: destination (1, 1) takes its centre from source (1, 1) and
    // its diagonal samples from the four corners.
    tt::Pic pic;
    // The four side neighbours are white while the corners are black, so a sample taken from a
    // side instead of a diagonal would brighten the result at once.
    tt::make_picture(pic.get(), 3, 3, 24,
                     rgb({0x000000, 0xffffff, 0x000000, 0xffffff, 0x0a141e, 0xffffff, 0x000000,
                          0xffffff, 0x000000}));
    EXPECT_EQ(pic_resize(pic.get(), 3, 4), PicStatus::ok);
    ASSERT_EQ(pic->height, 4);
    // The weights add up to 6, and the division truncates: 40 / 6 is 6.67 and gives 6.
    EXPECT_EQ(gt::pixel(pic.get(), 1, 1), 0x03060aU); // 20/6, 40/6, 60/6
}

TEST(Resize, EnlargementOfOneColourKeepsIt) {
    struct Case {
        int width, height, new_width, new_height;
    };
    // The weights 2 + 4 x 1 over a divisor of 6 must return the same colour, also where samples
    // are clamped. 1 x 1 to 9 x 9 has a single pixel to sample from, and 5 x 5 to 9 x 2 grows in
    // width while losing rows.
    const Case cases[] = {{3, 2, 7, 5}, {1, 1, 9, 9}, {4, 4, 4, 5}, {5, 5, 9, 2}, {2, 3, 1, 7}};
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::Bytes bytes;
        for (int i = 0; i < c.width * c.height; ++i)
            bytes.insert(bytes.end(), {200, 13, 77});
        tt::make_picture(pic.get(), c.width, c.height, 24, bytes);
        EXPECT_EQ(pic_resize(pic.get(), c.new_width, c.new_height), PicStatus::ok);
        ASSERT_EQ(pic->width, c.new_width);
        for (int y = 0; y < c.new_height; ++y)
            for (int x = 0; x < c.new_width; ++x)
                ASSERT_EQ(gt::pixel(pic.get(), x, y), 0xc80d4dU)
                    << c.width << "x" << c.height << " to " << c.new_width << "x" << c.new_height
                    << " at " << x << "," << y;
    }
}

TEST(Resize, EnlargementTakesTheEdgePixelForSamplesPastTheEdge) {
    // One row A B doubled: the right-hand samples of the last columns fall on
    // column 2 and take column 1; rows above and below take row 0.
    tt::Pic pic;
    tt::make_picture(pic.get(), 2, 1, 24, rgb({0x000000, 0x3c78f0}));
    EXPECT_EQ(pic_resize(pic.get(), 4, 1), PicStatus::ok);
    ASSERT_EQ(pic->width, 4);
    // (2A+2A+2B)/6 = B/3 = (20, 40, 80); (2B+2A+2B)/6 = 2B/3 = (40, 80, 160).
    EXPECT_EQ(gt::pixel(pic.get(), 0, 0), 0x142850U);
    EXPECT_EQ(gt::pixel(pic.get(), 1, 0), 0x2850a0U);
    // Column 2 is already pure B. The values fit diagonal samples taken at the positions of the
    // destination columns on either side: columns 1 and 2 both map to source 1, and column 3 maps
    // to 2, clamped to 1.
    EXPECT_EQ(gt::pixel(pic.get(), 2, 0), 0x3c78f0U);
    EXPECT_EQ(gt::pixel(pic.get(), 3, 0), 0x3c78f0U);
}

TEST(Resize, AnyGrowthOf24BitSoftensEveryPixel) {
    // Vertical black and white stripes: the diagonal samples come from the
    // neighbouring stripes, so no pixel keeps its value, even when only the
    // height grows by one row, or the width grows while the height shrinks.
    struct Case {
        int new_width, new_height;
    };
    for (const Case c : {Case{4, 5}, Case{5, 3}}) {
        tt::Pic pic;
        tt::Bytes bytes;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                bytes.insert(bytes.end(), 3, x % 2 ? 0 : 255);
        tt::make_picture(pic.get(), 4, 4, 24, bytes);
        EXPECT_EQ(pic_resize(pic.get(), c.new_width, c.new_height), PicStatus::ok);
        ASSERT_EQ(pic->width, c.new_width);
        ASSERT_EQ(pic->height, c.new_height);
        for (int y = 0; y < c.new_height; ++y)
            for (int x = 0; x < c.new_width; ++x) {
                const uint32_t v = gt::pixel(pic.get(), x, y);
                // With the width kept at 4, black column 1 has white on both sides and becomes 4 x
                // 255 / 6 = 170, while white column 2 has black on both sides and becomes 2 x 255
                // / 6 = 85. A nearest sample would leave 0 or 255.
                EXPECT_TRUE(v != 0 && v != 0xffffff)
                    << c.new_width << "x" << c.new_height << " at " << x << "," << y;
            }
    }
}

TEST(Resize, OneBitRowsAreRepackedFromTheTopBit) {
    struct Case {
        const char *name;
        int width, height;
        tt::Bytes source;
        int new_width, new_height;
        tt::Bytes want;
    };
    const Case cases[] = {
        // Width 10 kept: pixels 8 and 9 in bits 7 and 6 of the second byte,
        // the rest 0 whatever the source's unused bits held.
        {"width 10, 2 to 3 rows",
         10,
         2,
         {0xa5, 0xff, 0x3c, 0x7f},
         10,
         3,
         {0xa5, 0xc0, 0x3c, 0x40, 0x3c, 0x40}},
        // New width 1: a byte per row, the pixel in bit 7.
        {"width 10 to 1", 10, 3, {0x81, 0x00, 0x7f, 0xff, 0xff, 0x00}, 1, 3, {0x80, 0x00, 0x80}},
        {"width 1 to 1, 1 to 2 rows", 1, 1, {0xff}, 1, 2, {0x80, 0x80}},
        // Halving takes the even columns.
        {"width 16 to 8", 16, 1, {0xaa, 0xcc}, 8, 1, {0xfa}},
        // Doubling 5 columns takes 0 1 1 2 2 3 3 4 4 and, clamped, 4.
        {"width 5 to 10", 5, 1, {0xa8}, 10, 1, {0x99, 0xc0}},
    };
    // Traced for 16 to 8: the even columns of 10101010 11001100 are 1111 and 1010, packed as 0xfa.
    // For 5 to 10: source bits 10101 read in the order 0 1 1 2 2 3 3 4 4 4 give 10011001 11,
    // packed as 0x99 0xc0.
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, 1, c.source);
        EXPECT_EQ(pic_resize(pic.get(), c.new_width, c.new_height), PicStatus::ok);
        EXPECT_EQ(pic->width, c.new_width) << c.name;
        // Comparing bytes instead of pixels also holds the unused low bits of each row's last byte
        // to 0.
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want) << c.name;
    }
}

TEST(Resize, ReportsEachDestinationRow) {
    struct Case {
        const char *name;
        int bits, width, height, new_width, new_height;
    };
    const Case cases[] = {
        {"1-bit", 1, 10, 2, 7, 3},       {"24-bit enlargement", 24, 3, 3, 5, 4},
        {"8-bit shrink", 8, 4, 4, 2, 3}, {"24-bit shrink", 24, 4, 4, 2, 2},
        {"4-bit growth", 4, 2, 2, 3, 5},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, c.bits);
        // A plain copy of the record is enough here: bits, colours and palette are read from it
        // later, while its pixel pointer is not used after the resize.
        const PicRecord before = pic.rec;
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        EXPECT_EQ(pic_resize(pic.get(), c.new_width, c.new_height), PicStatus::ok);
        // Reports count destination rows, unlike the rotations, which count source rows: 10 x 2 to
        // 7 x 3 gives three.
        EXPECT_EQ(tt::progress_calls(), tt::rows(c.new_height))
            << c.name << ": have " << tt::show(tt::progress_calls());
        EXPECT_EQ(pic->bits, before.bits) << c.name;
        EXPECT_EQ(pic->colours, before.colours) << c.name;
        EXPECT_EQ(0, std::memcmp(pic->palette, before.palette, sizeof before.palette)) << c.name;
    }
}

TEST(Resize, SameSizeKeepsTheVeryBuffer) {
    for (int bits : {1, 4, 8, 24}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 5, 3, bits);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        const tt::Snapshot before = tt::snapshot(pic.get());
        const long allocations = pic_alloc_count();
        // An unchanged size returns ok before any work. For 24-bit this matters to the picture as
        // well, since a pass through the weighted average would soften it.
        EXPECT_EQ(pic_resize(pic.get(), 5, 3), PicStatus::ok);
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << "bits " << bits;
        EXPECT_EQ(pic_alloc_count(), allocations) << "bits " << bits;
        EXPECT_TRUE(tt::progress_calls().empty()) << "bits " << bits;
    }
}

TEST(Resize, RefusalsAndFailedAllocationsLeaveTheRecord) {
    struct Case {
        const char *name;
        int bits, new_width, new_height;
        long fail_at; // 0: no injected failure
        PicStatus want;
    };
    // The growth case pairs width -5 with height 9, so a size that looks like an enlargement on
    // one axis must still be refused for the other. 100000 x 100000 is 10^10 bytes, beyond 32
    // bits, and rounding 2147483647 columns up to whole bytes would already overflow int. Failures
    // are injected at each of two allocations for nearest sampling and at each of three for the
    // weighted average.
    const Case cases[] = {
        {"width 0", 8, 0, 3, 0, PicStatus::bad_argument},
        {"height -1", 24, 3, -1, 0, PicStatus::bad_argument},
        {"1-bit width 0", 1, 0, 0, 0, PicStatus::bad_argument},
        {"24-bit growth width -5", 24, -5, 9, 0, PicStatus::bad_argument},
        {"8-bit too large", 8, 100000, 100000, 0, PicStatus::too_large},
        {"24-bit enlargement too large", 24, 2147483647, 2, 0, PicStatus::too_large},
        {"1-bit too large", 1, 2147483647, 100, 0, PicStatus::too_large},
        {"16-bit", 16, 3, 3, 0, PicStatus::unsupported_depth},
        {"8-bit first allocation", 8, 2, 2, 1, PicStatus::out_of_memory},
        {"8-bit second allocation", 8, 2, 2, 2, PicStatus::out_of_memory},
        {"1-bit first allocation", 1, 2, 2, 1, PicStatus::out_of_memory},
        {"1-bit second allocation", 1, 2, 2, 2, PicStatus::out_of_memory},
        {"24-bit enlargement first allocation", 24, 9, 9, 1, PicStatus::out_of_memory},
        {"24-bit enlargement second allocation", 24, 9, 9, 2, PicStatus::out_of_memory},
        {"24-bit enlargement third allocation", 24, 9, 9, 3, PicStatus::out_of_memory},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            gt::refused(c.name, 4, c.bits, c.fail_at,
                        [&](PicRecord *p) { return pic_resize(p, c.new_width, c.new_height); }),
            c.want)
            << c.name;
}

TEST(Resize, RecordWithoutPixelsIsRefused) {
    // Value initialisation leaves pixels null. Size and depth are then made valid, and the target
    // differs from 3 x 3, so the missing buffer is what the call has to notice.
    PicRecord rec{};
    rec.width = 3;
    rec.height = 3;
    rec.bits = 8;
    EXPECT_EQ(pic_resize(&rec, 2, 2), PicStatus::no_picture);
    EXPECT_EQ(rec.pixels, nullptr);
    EXPECT_EQ(rec.width, 3);
}
