// Every conversion either completes or leaves the record byte for byte as
// it was: on a depth it does not take, and on each allocation that fails.
#include "colour/colour.h"
#include "core/alloc.h"
#include "core/status.h"
#include "support/colour.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Operation {
    const char *name;
    PicResult (*run)(PicRecord *);
    std::vector<int> converts; // depths it changes; all others stay as they are
    int result_bits = 0;       // the depth it makes: one already there is not refused
};

const unsigned char remap_palette[768] = {1, 2, 3, 4, 5, 6};

const Operation operations[] = {
    {"Pic_RGB24",
     [](PicRecord *p) {
         Pic_RGB24(p);
         return pic_last_result();
     },
     {4, 8},
     24},
    {"pic_expand_any", [](PicRecord *p) { return pic_expand_any(p); }, {1, 4, 8}, 24},
    {"pic_to_grey", [](PicRecord *p) { return pic_to_grey(p); }, {4, 8, 24}},
    {"pic_to_mono", [](PicRecord *p) { return pic_to_mono(p); }, {8}},
    {"pic_invert_mono", [](PicRecord *p) { return pic_invert_mono(p); }, {1}},
    {"pic_blank_grey", [](PicRecord *p) { return pic_blank_grey(p); }, {4, 8, 24}},
    {"pic_quantise", [](PicRecord *p) { return pic_quantise(p); }, {1, 4, 8, 24}},
    {"pic_remap", [](PicRecord *p) { return pic_remap(p, remap_palette, 256); }, {1, 4, 8, 24}},
    {"Pic_Dither",
     [](PicRecord *p) {
         Pic_Dither(p);
         return pic_last_result();
     },
     {24}},
};

bool converts(const Operation &op, int bits) {
    return std::find(op.converts.begin(), op.converts.end(), bits) != op.converts.end();
}

} // namespace

TEST(Refusal, OtherDepthsLeaveTheRecordAndReportNothing) {
    for (const Operation &op : operations)
        for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
            if (converts(op, bits)) continue;
            tt::Pic pic;
            tt::make_picture(pic.get(), 10, 4, bits);
            pic->progress = tt::record_progress;
            tt::progress_calls().clear();
            const tt::Snapshot before = tt::snapshot(pic.get());
            EXPECT_EQ(op.run(pic.get()).ok(), bits == op.result_bits)
                << op.name << " on " << bits << " bits";
            EXPECT_TRUE(tt::unchanged(pic.get(), before)) << op.name << " on " << bits << " bits";
            EXPECT_TRUE(tt::progress_calls().empty()) << op.name << " on " << bits << " bits";
        }
}

TEST(Refusal, EachFailedAllocationLeavesTheRecord) {
    for (const Operation &op : operations)
        for (int bits : op.converts) {
            // Fail the first allocation, then the second, ... until the
            // operation makes fewer allocations than the one set to fail.
            for (long n = 1;; ++n) {
                tt::Pic pic;
                tt::make_picture(pic.get(), 13, 5, bits);
                const tt::Snapshot before = tt::snapshot(pic.get());
                const long start = pic_alloc_count();
                pic_fail_alloc_at(n);
                const PicResult result = op.run(pic.get());
                pic_fail_alloc_at(0);
                const long made = pic_alloc_count() - start;
                if (made < n) {
                    EXPECT_EQ(result, PicStatus::ok) << op.name << " on " << bits;
                    EXPECT_FALSE(tt::unchanged(pic.get(), before)) << op.name << " on " << bits;
                    break;
                }
                // pic_blank_grey still whitens an 8-bit picture it could not
                // convert: same record and palette, every pixel 255.
                tt::Snapshot want = before;
                if (std::string(op.name) == "pic_blank_grey" && bits == 8)
                    want.pixels.assign(before.pixels.size(), 255);
                EXPECT_TRUE(tt::unchanged(pic.get(), want))
                    << op.name << " on " << bits << " bits, allocation " << n << " failed";
                EXPECT_EQ(result, PicStatus::out_of_memory) << op.name << " on " << bits;
            }
        }
}

TEST(Refusal, RecordWithoutPixels) {
    for (const Operation &op : operations)
        for (int bits : op.converts) {
            PicRecord rec{};
            rec.width = 4, rec.height = 4, rec.bits = bits;
            const PicRecord before = rec;
            EXPECT_EQ(op.run(&rec), PicStatus::no_picture) << op.name << " on " << bits;
            EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << op.name << " on " << bits;
        }
}

TEST(Refusal, QuantiseAndRemapClearTheWorkPointerEvenWhenAllocationFails) {
    // Both set scratch to null before they allocate: a failed allocation
    // leaves the picture as it was but the work pointer cleared.
    for (const Operation &op : operations) {
        if (std::string(op.name) != "pic_quantise" && std::string(op.name) != "pic_remap") continue;
        int stale = 0;
        for (long n : {0L, 1L}) {
            tt::Pic pic;
            tt::make_picture(pic.get(), 13, 5, 24);
            pic->scratch = &stale;
            const tt::Bytes before = tt::pixel_bytes(pic.get());
            pic_fail_alloc_at(n);
            const PicResult result = op.run(pic.get());
            pic_fail_alloc_at(0);
            EXPECT_EQ(result, n == 0 ? PicStatus::ok : PicStatus::out_of_memory) << op.name;
            EXPECT_EQ(pic->scratch, nullptr) << op.name << (n ? ", allocation failed" : "");
            if (n != 0) {
                EXPECT_EQ(pic->bits, 24) << op.name;
                EXPECT_EQ(tt::pixel_bytes(pic.get()), before) << op.name;
            }
        }
    }
}

TEST(Refusal, ExportsIgnoreANullRecord) {
    Pic_RGB24(nullptr);
    Pic_Dither(nullptr);
}
