/*
 * Checks cropping and clockwise quarter turns by building small pictures, running the call in
 * place on the record, and comparing sizes, pixels, progress reports and status with what is
 * expected. Where pixels must be compared with the source afterwards, a second picture is made
 * from the same bytes, since the call changes the first one. Calls that must fail are compared
 * with a snapshot taken just before, so a refusal has to leave the record as it was. Injected
 * allocation failures count from 1, and 0 means none.
 */
#include "core/alloc.h"
#include "core/status.h"
#include "support/geometry.h"
#include "support/test_support.h"

#include <climits>
#include <gtest/gtest.h>

TEST(Crop, KeepsTheRectangle) {
    struct Case {
        int bits, x, y, w, h;
    };
    // Depths 4, 8 and 24 take the exact rectangle; 1-bit pictures follow a byte rule and have
    // their own test. The case (0,0,5,4) covers the whole picture, and (4,3,1,1) is its last
    // pixel.
    const Case cases[] = {
        {8, 1, 2, 3, 2}, {4, 0, 1, 5, 1}, {24, 2, 0, 3, 4}, {24, 0, 0, 5, 4}, {8, 4, 3, 1, 1}};
    for (const Case &c : cases) {
        tt::Pic pic, source;
        tt::make_picture(source.get(), 5, 4, c.bits);
        tt::make_picture(pic.get(), 5, 4, c.bits, tt::pixel_bytes(source.get()));
        const unsigned char *old_buffer = pic->pixels;
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        Pic_Crop(pic.get(), c.x, c.y, c.w, c.h);
        const std::string name = gt::format("%d-bit (%d,%d,%d,%d)", c.bits, c.x, c.y, c.w, c.h);
        // The sizes are asserted, not merely expected, because the loops below read c.w by c.h
        // pixels and a smaller result would be read past its end.
        ASSERT_EQ(pic->width, c.w) << name;
        ASSERT_EQ(pic->height, c.h) << name;
        EXPECT_NE(pic->pixels, old_buffer) << name << ": a new buffer, even for the whole picture";
        EXPECT_EQ(pic->bits, c.bits) << name;
        EXPECT_EQ(pic->colours, source->colours) << name;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_EQ(gt::pixel(pic.get(), x, y), gt::pixel(source.get(), c.x + x, c.y + y))
                    << name << " at " << x << "," << y;
        // One report is due for each row kept, so the 3 x 2 crop gives two reports although the
        // source has four rows.
        EXPECT_EQ(tt::progress_calls(), tt::rows(c.h))
            << name << ": have " << tt::show(tt::progress_calls());
    }
}

TEST(Crop, RectangleMustLieInsideThePicture) {
    struct Case {
        const char *name;
        int x, y, w, h;
        bool accepted;
    };
    // The picture is 6 x 5.
    const Case cases[] = {
        {"touches right edge", 2, 0, 4, 5, true},
        {"touches bottom edge", 0, 1, 6, 4, true},
        {"one past right edge", 3, 0, 4, 5, false},
        {"one past bottom edge", 0, 1, 6, 5, false},
        {"x negative", -1, 0, 2, 2, false},
        {"y negative", 0, -1, 2, 2, false},
        {"width 0", 0, 0, 0, 2, false},
        {"height 0", 0, 0, 2, 0, false},
        {"width negative", 3, 0, -2, 2, false},
        {"x + w wraps", INT_MAX, 0, INT_MAX, 1, false},
        {"y + h wraps", 0, 2, 1, INT_MAX, false},
        {"x past the picture", 6, 0, 1, 1, false},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 6, 5, 8);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        // Taken after the progress callback is set, so that the test's own assignment cannot show
        // up as a change.
        const tt::Snapshot before = tt::snapshot(pic.get());
        Pic_Crop(pic.get(), c.x, c.y, c.w, c.h);
        if (c.accepted) {
            EXPECT_EQ(pic->width, c.w) << c.name;
            EXPECT_EQ(pic->height, c.h) << c.name;
        } else {
            EXPECT_TRUE(tt::unchanged(pic.get(), before)) << c.name;
            EXPECT_TRUE(tt::progress_calls().empty()) << c.name;
            EXPECT_EQ(pic_last_status(), PicStatus::bad_argument) << c.name;
        }
    }
}

TEST(Crop, OneBitRectangleStartsOnTheByteHoldingX) {
    // Whole bytes are copied from the byte holding column x: the rectangle
    // moves left by x mod 8 columns, and the bits past the new width come
    // along as they stand.
    struct Case {
        const char *name;
        int x, w;
        tt::Bytes want; // the two rows
    };
    // Each row is three bytes: a7 3c 5a, then 0f e1 99. For x 11 and w 13, copying starts at byte
    // 11 / 8 = 1 and 13 bits need two bytes, giving 3c 5a and e1 99.
    const tt::Bytes source = {0xa7, 0x3c, 0x5a, 0x0f, 0xe1, 0x99}; // 24 x 2
    const Case cases[] = {
        {"x 3 w 5 keeps columns 0..4", 3, 5, {0xa7, 0x0f}},
        {"x 8 w 5", 8, 5, {0x3c, 0xe1}},
        {"x 11 w 13 keeps columns 8..20", 11, 13, {0x3c, 0x5a, 0xe1, 0x99}},
        {"x 0 w 24", 0, 24, source},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 24, 2, 1, source);
        Pic_Crop(pic.get(), c.x, 0, c.w, 2);
        EXPECT_EQ(pic->width, c.w) << c.name;
        // Whole bytes are compared, so bits past the new width count too: with w 5, the low three
        // bits of 0xa7 must survive.
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want) << c.name;
    }
}

TEST(Crop, OtherDepthsAndFailedAllocationLeaveTheRecord) {
    struct Case {
        const char *name;
        int bits;
        long fail_at;
        PicStatus want;
    };
    const Case cases[] = {
        {"16-bit", 16, 0, PicStatus::unsupported_depth},
        {"32-bit", 32, 0, PicStatus::unsupported_depth},
        {"allocation fails", 8, 1, PicStatus::out_of_memory},
    };
    for (const Case &c : cases) {
        // The rectangle (1,1,2,2) fits the picture of size 4, which leaves the depth or the
        // injected failure as the reason for refusal. The crop hands back no status itself, so the
        // lambda reads the last result straight after the call.
        const PicResult result = gt::refused(c.name, 4, c.bits, c.fail_at, [](PicRecord *p) {
            Pic_Crop(p, 1, 1, 2, 2);
            return pic_last_result();
        });
        EXPECT_EQ(result, c.want) << c.name;
    }
}

TEST(Rotate, QuarterTurnClockwise) {
    struct Case {
        const char *name;
        int bits, width, height;
        tt::Bytes source, want;
    };
    // In the 8-bit case the rows 1 2 3 and 4 5 6 become 4 1, 5 2 and 6 3: each new row is an old
    // column read from the bottom up. The 4-bit data holds one pixel per byte.
    const Case cases[] = {
        // One row A B becomes A above B.
        {"24-bit row", 24, 2, 1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        // One column A over B becomes the row B A.
        {"24-bit column", 24, 1, 2, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
        {"8-bit 3x2", 8, 3, 2, {1, 2, 3, 4, 5, 6}, {4, 1, 5, 2, 6, 3}},
        {"4-bit 2x3", 4, 2, 3, {1, 2, 3, 4, 5, 6}, {5, 3, 1, 6, 4, 2}},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, c.bits, c.source);
        Pic_Rotate(pic.get());
        EXPECT_EQ(pic->width, c.height) << c.name;
        EXPECT_EQ(pic->height, c.width) << c.name;
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want) << c.name;
    }
}

TEST(Rotate, LargerPicturesMapEveryPixelAndReportEachSourceRow) {
    // Sizes around the internal tiles of 64 x 64 source pixels.
    struct Case {
        int bits, width, height;
    };
    // 64 x 64 fills exactly one tile, 65 x 129 runs one pixel past a tile border on both axes, and
    // the one-pixel-wide and one-pixel-high pictures leave tiles almost empty.
    const Case cases[] = {{8, 37, 20},  {24, 5, 33},   {8, 1, 17},   {24, 16, 16}, {4, 3, 15},
                          {24, 64, 64}, {24, 130, 67}, {8, 65, 129}, {24, 1, 200}, {8, 200, 1}};
    for (const Case &c : cases) {
        tt::Pic pic, source;
        tt::make_picture(source.get(), c.width, c.height, c.bits);
        tt::make_picture(pic.get(), c.width, c.height, c.bits, tt::pixel_bytes(source.get()));
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        Pic_Rotate(pic.get());
        const std::string name = gt::format("%d-bit %dx%d", c.bits, c.width, c.height);
        ASSERT_EQ(pic->width, c.height) << name;
        ASSERT_EQ(pic->height, c.width) << name;
        // Source column j, row i must land in column height - 1 - i, row j. In the 37 x 20 picture
        // the top-left pixel therefore moves to column 19, row 0.
        for (int i = 0; i < c.height; ++i)
            for (int j = 0; j < c.width; ++j)
                ASSERT_EQ(gt::pixel(pic.get(), c.height - 1 - i, j), gt::pixel(source.get(), j, i))
                    << name << " source " << j << "," << i;
        // Progress follows source rows, so 37 x 20 gives 20 reports although the turned picture
        // has 37 rows.
        EXPECT_EQ(tt::progress_calls(), tt::rows(c.height))
            << name << ": have " << tt::show(tt::progress_calls());
        EXPECT_EQ(pic->colours, source->colours) << name;
    }
}

TEST(Rotate, OneBitAndFailuresLeaveTheRecord) {
    struct Case {
        const char *name;
        int bits;
        long fail_at;
    };
    const Case cases[] = {{"1-bit", 1, 0}, {"16-bit", 16, 0}, {"allocation fails", 24, 1}};
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 5, 3, c.bits);
        pic->progress = tt::record_progress;
        tt::progress_calls().clear();
        const tt::Snapshot before = tt::snapshot(pic.get());
        const long allocations = pic_alloc_count();
        pic_fail_alloc_at(c.fail_at);
        Pic_Rotate(pic.get());
        // Injection is switched off before the checks, so that allocations they make cannot fail
        // in place of the one under test.
        pic_fail_alloc_at(0);
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << c.name;
        EXPECT_TRUE(tt::progress_calls().empty()) << c.name;
        // The count is held still for the refused depths alone, as the injected case has to reach
        // an allocation in order to fail.
        if (c.fail_at == 0) {
            EXPECT_EQ(pic_alloc_count(), allocations) << c.name << ": nothing allocated";
        }
    }
}

// There is nothing to compare here: the test passes if both calls return without touching the null
// record.
TEST(CropRotate, NullRecordIsIgnored) {
    Pic_Crop(nullptr, 0, 0, 1, 1);
    Pic_Rotate(nullptr);
}
