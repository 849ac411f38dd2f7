// A plain copy (anytobmps) of an uncompressed BMP writes rows as it reads
// them. Whatever way a copy takes, its file, result, status and the record
// it leaves must be those of a whole read followed by a save.
#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"
#include "formats/formats.h"
#include "support/api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What can be seen of a copy once it is over.
struct Copy {
    int result = 0;
    PicStatus status = PicStatus::ok;
    bool has_file = false;
    tt::Bytes file;
    PicRecord record{};
};

// A whole read, then a save: what every copy must give.
Copy whole(const std::string &in, const std::string &out) {
    Copy c;
    std::error_code ignored;
    fs::remove(out, ignored);
    tt::Pic pic;
    PicResult read = pic_read(in.c_str(), pic.get());
    PicResult status = read;
    if (read.ok()) {
        status = bmp_save(out.c_str(), pic.get());
        c.result = status.ok() ? 1 : 0;
    }
    pic_release(pic.get());
    c.status = status.status;
    c.has_file = fs::exists(out);
    if (c.has_file) c.file = tt::read_file(out);
    c.record = pic.rec;
    return c;
}

// `fresh`: the output is removed first.
Copy copied(const std::string &in, const std::string &out, bool fresh = true) {
    Copy c;
    std::error_code ignored;
    // A copy onto its own input passes false, as removing the output would take the input away.
    if (fresh) fs::remove(out, ignored);
    tt::Pic pic;
    c.result = anytobmps(in.c_str(), out.c_str(), pic.get(), 0, 0);
    c.status = pic_last_status();
    c.has_file = fs::exists(out);
    if (c.has_file) c.file = tt::read_file(out);
    c.record = pic.rec;
    return c;
}

// Takes failed copies as well as good ones: a file the library refuses must be refused with the
// same status and the same absence of output. EXPECT rather than ASSERT lets one run show all that
// differs.
void expect_same(const Copy &want, const Copy &have, const std::string &what) {
    EXPECT_EQ(have.result, want.result) << what;
    EXPECT_EQ(have.status, want.status) << what;
    EXPECT_EQ(have.has_file, want.has_file) << what;
    EXPECT_TRUE(have.file == want.file) << what << ": files differ";
    const PicRecord &a = have.record, &b = want.record;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.bits, b.bits) << what;
    EXPECT_EQ(a.colours, b.colours) << what;
    EXPECT_EQ(a.variant, b.variant) << what;
    EXPECT_STREQ(a.description, b.description) << what;
    EXPECT_EQ(std::memcmp(a.palette, b.palette, sizeof a.palette), 0) << what;
    // Held to null and not to the other record, so a pointer left behind fails even if both sides
    // leave one.
    EXPECT_EQ(a.pixels, nullptr) << what;
    EXPECT_EQ(a.in_file, nullptr) << what;
}

std::vector<std::string> suite_files() {
    std::vector<std::string> files;
    for (const char *folder : {"g", "q", "b"})
        for (const auto &entry :
             fs::directory_iterator(tt::data_path(std::string("bmpsuite/") + folder)))
            if (entry.path().extension() == ".bmp") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CopyRows, EverySuiteFileCopiesAsAWholeReadSaves) {
    tt::TempDir dir;
    const std::string want = dir.file("want.bmp"), out = dir.file("out.bmp");
    const std::vector<std::string> files = suite_files();
    // Guards against a thin or empty data folder, with which the loop would pass having compared
    // little or nothing.
    ASSERT_GT(files.size(), 80u);
    for (const std::string &in : files)
        expect_same(whole(in, want), copied(in, out), in);
}

// Runs 64 comparisons: four depths, two widths, two row orders and four cuts. The sources are kept
// in memory, as each cut overwrites the input file.
TEST(CopyRows, ShortFilesAndBothRowOrdersReadAsZeroWhereBytesLack) {
    tt::TempDir dir;
    const std::string want = dir.file("want.bmp"), out = dir.file("out.bmp");
    const std::string in = dir.file("in.bmp");
    // Bottom-up and top-down rows at several depths, cut at several places:
    // inside the headers' reach, inside the rows, at a row boundary, whole.
    struct Source {
        const char *name;
        int bits;
    };
    // 37 pixels wide: read in one batch; 30000 wide: a few rows at a time.
    for (const Source &s : {Source{"24", 24}, Source{"8", 8}, Source{"4", 4}, Source{"1", 1}})
        for (int width : {37, 30000}) {
            ASSERT_TRUE(apitest::save_bmp(in, width, 29, s.bits));
            tt::Bytes bottom_up = tt::read_file(in);
            // The low half of the little-endian 32-bit offset at byte 10. It is enough here: a
            // 40-byte info header with 256 colours puts the rows at 14 + 40 + 1024 = 1078.
            const uint32_t offset = uint32_t(bottom_up[10]) | uint32_t(bottom_up[11]) << 8;
            const size_t stored_row = size_t(pic_padded_stride(s.bits, width));
            // Padding bytes that are not zero, which no copy carries over.
            const size_t used = (size_t(width) * size_t(s.bits) + 7) / 8;
            // At 37 pixels and 24 bits a row uses 111 of 112 bytes, at 1 bit 5 of 8. At 30000
            // pixels only the 1-bit rows have padding, with 3750 of 3752 bytes used.
            for (size_t r = 0; r < 29; ++r)
                for (size_t at = used; at < stored_row; ++at)
                    bottom_up[offset + r * stored_row + at] = 0xa5;
            // The same rows stored top row first: negative height, rows reversed.
            tt::Bytes top_down = bottom_up;
            // Row 0 takes row 28, row 28 takes row 0 and row 14 stays. Reading from bottom_up
            // means no row is overwritten before it is used.
            for (size_t r = 0; r < 29; ++r)
                std::memcpy(&top_down[offset + r * stored_row],
                            &bottom_up[offset + (28 - r) * stored_row], stored_row);
            // The height follows the 14-byte file header, the info header's size field and the
            // width: 14 + 4 + 4 = 22.
            tt::put32(top_down, 22, uint32_t(-29));
            for (const tt::Bytes *bytes : {&bottom_up, &top_down}) {
                // Keeps no rows, then three rows and 5 bytes of the fourth, then exactly 17 rows,
                // then all 29. The missing rows are the picture's top ones when stored bottom-up
                // and its bottom ones when stored top-down.
                for (size_t keep : {size_t(offset), size_t(offset) + stored_row * 3 + 5,
                                    size_t(offset) + stored_row * 17, bytes->size()}) {
                    tt::write_file(in, tt::Bytes(bytes->begin(), bytes->begin() + long(keep)));
                    const std::string what = std::to_string(width) + " x 29 x " + s.name + " " +
                                             (bytes == &top_down ? "top-down" : "bottom-up") +
                                             " cut to " + std::to_string(keep);
                    expect_same(whole(in, want), copied(in, out), what);
                }
            }
        }
}

TEST(CopyRows, ACopyOntoItsOwnInputStillHoldsTheWholePicture) {
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp"), want = dir.file("want.bmp");
    ASSERT_TRUE(apitest::save_bmp(in, 300, 200, 24));
    const Copy expected = whole(in, want);
    std::vector<std::string> names = {"in.bmp"};
#if !defined(_WIN32)
    fs::create_symlink(in, dir.file("link.bmp"));
    fs::create_hard_link(in, dir.file("hard.bmp"));
    names.insert(names.end(), {"link.bmp", "hard.bmp"});
#endif
    for (const std::string &name : names) {
        ASSERT_TRUE(apitest::save_bmp(in, 300, 200, 24));
        expect_same(expected, copied(in, dir.file(name), false), name);
    }
#if defined(__linux__)
    // Written in place through a descriptor's name: the output is opened
    // (and emptied) before the input's rows are read.
    ASSERT_TRUE(apitest::save_bmp(in, 300, 200, 24));
    // Opened without truncating, and held until the copy is done, since the name under /proc works
    // only while the descriptor is open.
    FILE *held = std::fopen(in.c_str(), "r+b");
    ASSERT_NE(held, nullptr);
    const std::string fd_name = "/proc/self/fd/" + std::to_string(fileno(held));
    const Copy through_fd = copied(in, fd_name, false);
    std::fclose(held);
    EXPECT_EQ(through_fd.result, 1);
    EXPECT_TRUE(tt::read_file(in) == expected.file) << fd_name;
#endif
}

TEST(CopyRows, LimitsRefuseTheSameCopies) {
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp"), want = dir.file("want.bmp"),
                      out = dir.file("out.bmp");
    ASSERT_TRUE(apitest::save_bmp(in, 100, 100, 24));
    // The pixels take 100 rows of 300 bytes, 30000 in all, so the first limit is below that and
    // the rest are above it.
    for (const char *limit : {"20000", "40000", "64K", "1M", "2M"}) {
        const apitest::EnvSetting setting("TIVRA_MAX_PIXEL_BYTES", std::string(limit));
        Copy expected;
        {
            PicBudgetScope budget; // one budget for the read and the save, as a copy has
            expected = whole(in, want);
        }
        // Called after the budget's scope has closed, so the copy does not run inside it.
        expect_same(expected, copied(in, out), std::string("under ") + limit);
    }
}

TEST(CopyRows, EveryFailedAllocationLeavesTheWholeFileOrNone) {
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp"), want = dir.file("want.bmp"),
                      out = dir.file("out.bmp");
    ASSERT_TRUE(apitest::save_bmp(in, 70, 33, 24));
    const tt::Bytes made = whole(in, want).file;
    // Leaves in.bmp alone in the folder, which the entry counts below rely on.
    fs::remove(want);
    const long before = pic_alloc_count();
    copied(in, out);
    const long allocations = pic_alloc_count() - before;
    ASSERT_GT(allocations, 0);
    // The extra turn sets the failure one past the counted allocations, where a run like the trial
    // above does not reach it.
    for (long n = 1; n <= allocations + 1; ++n) {
        pic_fail_alloc_at(n);
        const Copy c = copied(in, out);
        pic_fail_alloc_at(0);
        const std::string what = "allocation " + std::to_string(n) + " failing";
        // A copy may get past a failed allocation, so no fixed result is asked for; file and
        // result must only agree.
        EXPECT_EQ(c.has_file, c.result == 1) << what;
        if (c.has_file) {
            EXPECT_TRUE(c.file == made) << what;
        }
        // Two entries are the input and the output, one is the input alone; a temporary file left
        // behind would add to the count.
        EXPECT_EQ(apitest::entries(dir.path.string()).size(), c.has_file ? 2u : 1u) << what;
    }
}

} // namespace
