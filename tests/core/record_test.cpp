/*
 * Checks the picture record and the helpers that work on it: memory layout, clearing and
 * releasing, row flipping, validation, owning buffers, red/blue swapping and checked sizes. The
 * pixel tests build a picture, call one function and compare the bytes with those held before. Two
 * pieces of library state outlive a test: the allocation count, which is therefore read as a
 * difference, and the armed allocation failure, which has to be switched off with 0 before going
 * on.
 */
#include "core/alloc.h"
#include "core/record.h"
#include "support/test_support.h"

#include <cstddef>
#include <gtest/gtest.h>

TEST(Record, FieldsKeepTheirOrder) {
    // Each field starts where the previous one ends, at native widths.
    const size_t p = sizeof(void *);
    EXPECT_EQ(offsetof(PicRecord, width), 0u);
    EXPECT_EQ(offsetof(PicRecord, height), 4u);
    EXPECT_EQ(offsetof(PicRecord, bits), 8u);
    EXPECT_EQ(offsetof(PicRecord, colours), 12u);
    EXPECT_EQ(offsetof(PicRecord, in_file), 16u);
    EXPECT_EQ(offsetof(PicRecord, description), 16 + p);
    // The gaps between offsets fix the array sizes too: description takes 80 bytes and palette
    // 768. With 8-byte pointers palette starts at 104 and lib1 at 872.
    EXPECT_EQ(offsetof(PicRecord, palette), 96 + p);
    EXPECT_EQ(offsetof(PicRecord, lib1), 864 + p);
    EXPECT_EQ(offsetof(PicRecord, lib2), 864 + 2 * p);
    EXPECT_EQ(offsetof(PicRecord, lib3), 864 + 3 * p);
    EXPECT_EQ(offsetof(PicRecord, pixels), 864 + 4 * p);
    EXPECT_EQ(offsetof(PicRecord, out_file), 864 + 5 * p);
    EXPECT_EQ(offsetof(PicRecord, scratch), 864 + 6 * p);
    EXPECT_EQ(offsetof(PicRecord, progress), 864 + 7 * p);
    EXPECT_EQ(offsetof(PicRecord, lib4), 864 + 8 * p);
    EXPECT_EQ(offsetof(PicRecord, variant), 864 + 9 * p);
    // With 4-byte pointers variant starts at 900, so a size of 904 leaves it four bytes and no
    // padding after it.
    if (p == 4) {
        EXPECT_EQ(sizeof(PicRecord), 904u);
    }
}

namespace {
void note_progress(int, int) {}
} // namespace

TEST(Record, ClearDropsOwnedPointersOnly) {
    PicRecord rec{};
    int dummy = 0;
    rec.width = 7;
    // The address of a stack int serves as a non-null marker. pic_clear may only null these
    // fields: freeing or closing them would act on memory that neither the heap nor stdio handed
    // out.
    rec.pixels = reinterpret_cast<unsigned char *>(&dummy);
    rec.in_file = reinterpret_cast<FILE *>(&dummy);
    rec.out_file = reinterpret_cast<FILE *>(&dummy);
    rec.lib1 = rec.lib2 = rec.lib3 = rec.lib4 = &dummy;
    rec.scratch = &dummy;
    rec.progress = note_progress;
    rec.variant = 17;
    EXPECT_EQ(pic_clear(&rec), &rec);
    EXPECT_EQ(rec.pixels, nullptr);
    EXPECT_EQ(rec.in_file, nullptr);
    EXPECT_EQ(rec.out_file, nullptr);
    EXPECT_EQ(rec.lib1, nullptr);
    EXPECT_EQ(rec.lib4, nullptr);
    EXPECT_EQ(rec.scratch, &dummy);
    EXPECT_EQ(rec.progress, note_progress);
    EXPECT_EQ(rec.variant, 17);
    EXPECT_EQ(rec.width, 7);
}

TEST(Record, ReleaseTwiceIsHarmless) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 3, 2, 24);
    pic->progress = note_progress;
    EXPECT_EQ(pic_release(pic.get()), pic.get());
    EXPECT_EQ(pic->pixels, nullptr);
    EXPECT_EQ(pic->width, 3);
    EXPECT_EQ(pic->progress, note_progress);
    // The second call meets a record whose pixels are already null and has to leave it that way.
    pic_release(pic.get());
    EXPECT_EQ(pic->pixels, nullptr);
}

TEST(Record, FlipRowsByDepth) {
    struct Case {
        int width, height, bits;
    };
    // Heights 1, 4 and 5 cover nothing to swap, an even count and a middle row that stays put.
    // Nine 1-bit pixels spill into a second byte. For 3x5 at 4 bits, row 1 afterwards must equal
    // row 3 before.
    const Case cases[] = {{9, 1, 1}, {9, 5, 1}, {3, 5, 4}, {3, 4, 8}, {2, 5, 24}};
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, c.bits);
        const tt::Bytes before = tt::pixel_bytes(pic.get());
        const size_t row = static_cast<size_t>(tt::row_bytes(pic.get()));
        EXPECT_EQ(pic_flip_rows(pic.get()), PicStatus::ok);
        const tt::Bytes after = tt::pixel_bytes(pic.get());
        for (int y = 0; y < c.height; ++y) {
            const size_t from = static_cast<size_t>(c.height - 1 - y) * row;
            EXPECT_TRUE(
                std::equal(after.begin() + static_cast<long>(static_cast<size_t>(y) * row),
                           after.begin() + static_cast<long>(static_cast<size_t>(y + 1) * row),
                           before.begin() + static_cast<long>(from)))
                << c.width << "x" << c.height << "x" << c.bits << " row " << y;
        }
    }
}

TEST(Record, FlipRowsLeavesOtherDepthsAndFailedAllocationAlone) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 4, 3, 8);
    // Only the depth field changes; the buffer is still the one made for 8 bits. The flip answers
    // ok for 16 bits but must not move a byte.
    pic->bits = 16;
    tt::Snapshot before = tt::snapshot(pic.get());
    EXPECT_EQ(pic_flip_rows(pic.get()), PicStatus::ok);
    EXPECT_TRUE(tt::unchanged(pic.get(), before));

    pic->bits = 8;
    before = tt::snapshot(pic.get());
    // Makes the next allocation fail, which shows that the flip needs working memory and gets it
    // before it touches any row.
    pic_fail_alloc_at(1);
    EXPECT_EQ(pic_flip_rows(pic.get()), PicStatus::out_of_memory);
    pic_fail_alloc_at(0);
    EXPECT_TRUE(tt::unchanged(pic.get(), before));
}

TEST(Record, CheckSaysWhyARecordIsRefused) {
    struct Case {
        const char *name;
        int bits, width, height;
        bool pixels;
        PicStatus want;
        long want_detail;
    };
    // The third row has two faults, a depth outside the list and no pixels; the depth is the one
    // reported. Detail carries the refused depth, and is 0 for the other results.
    const Case cases[] = {
        {"accepted", 8, 3, 2, true, PicStatus::ok, 0},
        {"depth not taken", 16, 3, 2, true, PicStatus::unsupported_depth, 16},
        {"depth before pixels", 1, 3, 2, false, PicStatus::unsupported_depth, 1},
        {"no pixels", 24, 3, 2, false, PicStatus::no_picture, 0},
        {"width 0", 24, 0, 2, true, PicStatus::bad_size, 0},
        {"height -1", 8, 3, -1, true, PicStatus::bad_size, 0},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 3, 2, 8);
        pic->bits = c.bits;
        pic->width = c.width;
        pic->height = c.height;
        // The real pointer and dimensions go back into the record after the check, so the picture
        // is whole again, with its buffer attached, when it goes out of scope.
        unsigned char *kept = pic->pixels;
        if (!c.pixels) pic->pixels = nullptr;
        const PicResult have = pic_check(pic.get(), {4, 8, 24});
        EXPECT_EQ(have, c.want) << c.name << ": have " << pic_status_text(have.status);
        EXPECT_EQ(have.detail, c.want_detail) << c.name;
        pic->pixels = kept;
        pic->width = 3;
        pic->height = 2;
        pic->bits = 8;
    }
}

TEST(Record, BufferFreesItselfUnlessReleased) {
    const long start = pic_alloc_count();
    {
        PicBuffer refused;
        EXPECT_EQ(refused.allocate(int64_t{1} << 40, 1, 0), PicStatus::too_large);
        EXPECT_EQ(refused.get(), nullptr);
        pic_fail_alloc_at(1);
        EXPECT_EQ(refused.allocate(16), PicStatus::out_of_memory);
        pic_fail_alloc_at(0);
        PicBuffer zeroed;
        // 2 x 3 + 1 gives the 7 bytes compared below.
        ASSERT_EQ(zeroed.allocate(2, 3, 1, true), PicStatus::ok);
        EXPECT_EQ(tt::Bytes(zeroed.get(), zeroed.get() + 7), tt::Bytes(7, 0));
    }
    // Both buffers are gone by now, yet the difference is 2: freeing takes nothing off the count.
    // Three requests were made, so one of the refused ones does not count.
    EXPECT_EQ(pic_alloc_count() - start, 2);
    PicBuffer kept;
    ASSERT_EQ(kept.allocate(8), PicStatus::ok);
    // After release the buffer object holds null and the caller owns the block, hence the explicit
    // pic_free.
    unsigned char *block = kept.release();
    EXPECT_EQ(kept.get(), nullptr);
    pic_free(block);
}

TEST(Record, SwapRedBlue) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 2, 1, 24, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(pic_swap_rb(pic.get()), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(pic.get()), (tt::Bytes{3, 2, 1, 6, 5, 4}));
    // Swapping twice must restore the original bytes.
    EXPECT_EQ(pic_swap_rb(pic.get()), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(pic.get()), (tt::Bytes{1, 2, 3, 4, 5, 6}));

    tt::make_picture(pic.get(), 3, 1, 8, {1, 2, 3});
    EXPECT_EQ(pic_swap_rb(pic.get()), PicResult(PicStatus::unsupported_depth, 8));
    EXPECT_EQ(tt::pixel_bytes(pic.get()), (tt::Bytes{1, 2, 3}));
}

TEST(Limits, CheckedSizes) {
    int64_t value = 0;
    EXPECT_EQ(pic_size_mul(1000, 1000, &value), PicStatus::ok);
    EXPECT_EQ(value, 1000000);
    EXPECT_EQ(pic_size_mul(-1, 5, &value), PicStatus::too_large);
    EXPECT_EQ(pic_size_mul(INT32_MAX, 2, &value), PicStatus::too_large);
    // 65536 x 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic; the product has to be
    // judged at full width.
    EXPECT_EQ(pic_buffer_bytes(65536, 65536, 0, &value), PicStatus::too_large);
    EXPECT_EQ(pic_size_add(INT32_MAX, 1, &value), PicStatus::too_large);
    EXPECT_EQ(pic_size_add(10, 5, &value), PicStatus::ok);
    EXPECT_EQ(value, 15);
}
