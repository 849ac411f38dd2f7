// The writer: exact header and row bytes, round trips through the reader,
// refusals, and failures that must leave no file behind.
#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/fileio.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"
#include "support/bmp_fixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using bmpfix::row;

namespace {

// Builds the value from the low byte up, matching the little-endian order of BMP fields. Each byte
// is widened before its shift, so a top byte of 0x80 or more does not run into the sign bit of an
// int. There is no bounds check: the caller must know that `at + 3` lies inside `b`.
uint32_t get32(const tt::Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint32_t get16(const tt::Bytes &b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

// Saves the record's rows as rows made by a caller: with `made_behind`,
// each batch is written on a thread of its own where the call may use two.
PicResult save_made(const char *name, PicRecord *pic, bool made_behind) {
    // The fields are filled by position, so their order here must follow the declaration of
    // BmpRowSource. The lambda captures nothing and reaches the record only through `context`. It
    // leaves the offered buffer unused and points `rows` straight at the record's pixels, which
    // must therefore stay in place until the save returns.
    const BmpRowSource source{
        pic,
        [](void *context, int64_t first, int64_t, unsigned char *, BmpRows *rows) -> PicResult {
            const PicRecord *p = static_cast<const PicRecord *>(context);
            // A 2-bit record keeps its indices in the layout of a 4-bit one, one byte per pixel,
            // so its row length is asked for at depth 4.
            const int64_t row = pic_row_bytes(p->bits == 2 ? 4 : p->bits, p->width);
            *rows = {p->pixels + first * row, row};
            return PicStatus::ok;
        },
        false,
        0,
        false,
        made_behind};
    return bmp_save_rows(name, pic, source);
}

// Saves into a directory of its own and returns the file's bytes, read while `dir` is still in
// scope. A failed save is reported with EXPECT, because the ASSERT macros return without a value
// and cannot be used in a function that returns one.
tt::Bytes saved(PicRecord *pic, bool made_behind = false) {
    tt::TempDir dir;
    const std::string name = dir.file("out.bmp");
    const PicResult saved =
        made_behind ? save_made(name.c_str(), pic, true) : bmp_save(name.c_str(), pic);
    EXPECT_EQ(saved, PicStatus::ok) << pic_status_text(saved.status);
    return tt::read_file(name);
}

// Counts every entry whatever its name, so a leftover under some temporary name is noticed as well
// as one under the target's name.
size_t files_in(const tt::TempDir &dir) {
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        (void)entry;
        ++n;
    }
    return n;
}

// Declared ahead because the test that calls it comes before the definition, which sits in a
// second block of the same unnamed namespace.
void expect_failures_leave_no_file(bool made_behind);

} // namespace

TEST(BmpWrite, HeaderFieldsAndRows) {
    struct Case {
        const char *name;
        int width, height, bits, colours;
        tt::Bytes pixels;
        // 54 bytes of headers plus 4 for each palette entry: 20 colours give 54 + 80 = 134, and 4
        // colours give 54 + 16 = 70.
        uint32_t want_offset;
        int want_bits;
        tt::Bytes want_first_row; // the bottom row as stored
    } cases[] = {
        {"1-bit 10 wide, 2 colours", 10, 1, 1, 2, row({0xa5, 0xc0}), 62, 1,
         row({0xa5, 0xc0, 0, 0})},
        {"4-bit 3 wide", 3, 1, 4, 16, row({1, 2, 3}), 118, 4, row({0x12, 0x30, 0, 0})},
        {"8-bit 256 colours 5 wide", 5, 1, 8, 256, row({1, 2, 3, 4, 5}), 1078, 8,
         row({1, 2, 3, 4, 5, 0, 0, 0})},
        {"8-bit 20 colours", 4, 1, 8, 20, row({1, 2, 3, 4}), 134, 8, row({1, 2, 3, 4})},
        {"24-bit R G B stored B G R", 1, 1, 24, 0, row({1, 2, 3}), 54, 24, row({3, 2, 1, 0})},
        {"24-bit ignores colours", 1, 1, 24, 256, row({1, 2, 3}), 54, 24, row({3, 2, 1, 0})},
        {"2-bit written as 4-bit", 3, 1, 2, 4, row({1, 2, 3}), 70, 4, row({0x12, 0x30, 0, 0})},
        {"bottom row first", 2, 2, 8, 2, row({1, 2, 3, 4}), 62, 8, row({3, 4, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tt::Pic pic;
        // The 2-bit case is made as a 4-bit picture and relabelled below, as both depths hold one
        // index per byte.
        tt::make_picture(pic.get(), c.width, c.height, c.bits == 2 ? 4 : c.bits, c.pixels);
        pic->bits = c.bits;
        pic->colours = c.colours;
        const tt::Bytes b = saved(pic.get());
        // Has to stop the test on failure: the smallest offset is 54, which is just enough for the
        // last header read, bytes 50 to 53.
        ASSERT_GE(b.size(), c.want_offset);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(get32(b, 2), 0u) << "file size";
        EXPECT_EQ(get32(b, 6), 0u) << "reserved";
        EXPECT_EQ(get32(b, 10), c.want_offset);
        EXPECT_EQ(get32(b, 14), 40u);
        EXPECT_EQ(get32(b, 18), uint32_t(c.width));
        EXPECT_EQ(get32(b, 22), uint32_t(c.height));
        EXPECT_EQ(get16(b, 26), 1u);
        EXPECT_EQ(get16(b, 28), uint32_t(c.want_bits));
        EXPECT_EQ(get32(b, 30), 0u) << "compression";
        EXPECT_EQ(get32(b, 34), 0u) << "image size";
        EXPECT_EQ(get32(b, 38), 1u);
        EXPECT_EQ(get32(b, 42), 1u);
        EXPECT_EQ(get32(b, 46), 0u) << "colours used";
        EXPECT_EQ(get32(b, 50), 0u);
        const size_t stored = c.want_first_row.size();
        // `stored` includes the padding to a multiple of 4 bytes, so this also shows that nothing
        // follows the last row. The 2 by 2 case at 8 bits gives 62 + 2 * 4 = 70.
        EXPECT_EQ(b.size(), c.want_offset + stored * size_t(c.height));
        EXPECT_EQ(tt::Bytes(b.begin() + c.want_offset, b.begin() + long(c.want_offset + stored)),
                  c.want_first_row);
        // Palette quads B, G, R, 0.
        if (c.want_offset > 54) {
            // The record holds R, G, B while the file holds B, G, R, hence the reversed indices.
            // An offset of 54 means no palette, and byte 54 would then already be a pixel.
            EXPECT_EQ(b[54], pic->palette[0][2]);
            EXPECT_EQ(b[55], pic->palette[0][1]);
            EXPECT_EQ(b[56], pic->palette[0][0]);
            EXPECT_EQ(b[57], 0);
        }
        // Saving changes the record itself: one that came in with 2 bits is left saying 4.
        EXPECT_EQ(pic->bits, c.want_bits);
    }
}

// The widths fall on and around the packing limits. At 1 bit, for example, 7 pixels fit in one
// byte, 9 need a second one and 64 fill eight exactly.
TEST(BmpWrite, RoundTrip) {
    struct Case {
        int width, height, bits;
    } cases[] = {
        {1, 1, 1},  {7, 3, 1},  {9, 5, 1},  {33, 2, 1},    {64, 4, 1},      {1, 1, 4},  {3, 2, 4},
        {8, 3, 4},  {13, 7, 4}, {40, 2, 4}, {1, 1, 8},     {5, 3, 8},       {31, 9, 8}, {256, 2, 8},
        {1, 1, 24}, {2, 3, 24}, {7, 7, 24}, {100, 50, 24}, {1000, 300, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     std::to_string(c.bits) + "-bit");
        tt::TempDir dir;
        const std::string name = dir.file("rt.bmp");
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, c.bits);
        ASSERT_EQ(bmp_save(name.c_str(), pic.get()), PicStatus::ok);
        tt::Pic back;
        ASSERT_EQ(bmp_load(name.c_str(), back.get()), PicStatus::ok);
        EXPECT_EQ(back->width, c.width);
        EXPECT_EQ(back->height, c.height);
        EXPECT_EQ(back->bits, c.bits);
        EXPECT_EQ(back->colours, pic->colours);
        EXPECT_EQ(0, std::memcmp(back->palette, pic->palette, 3 * size_t(pic->colours)));
        if (c.bits == 1) {
            // The unused low bits of a row's last byte carry no meaning.
            const size_t row = size_t(c.width + 7) / 8;
            // Keeps the bits of the last byte that hold pixels, counted from the top. Width 9
            // leaves one pixel over: 0xff00 >> 1 is 0x7f80, whose low byte is 0x80. A multiple of
            // 8 must shift by 8 to give 0xff, since a shift by 0 would give 0 and compare nothing.
            const unsigned keep = (0xff00u >> (c.width % 8 == 0 ? 8 : c.width % 8)) & 0xff;
            for (size_t y = 0; y < size_t(c.height); ++y)
                for (size_t i = 0; i < row; ++i) {
                    const unsigned mask = i + 1 == row ? keep : 0xff;
                    ASSERT_EQ(back->pixels[y * row + i] & mask, pic->pixels[y * row + i] & mask);
                }
        } else {
            EXPECT_EQ(tt::pixel_bytes(back.get()), tt::pixel_bytes(pic.get()));
        }
    }
}

TEST(BmpWrite, TwoBitFileReadsBackAfterWriting) {
    // A 2-bit file reads as 4-bit indices of 4 colours, is written as a
    // 4-bit file, and reads back as the same picture. (The reader takes 16
    // entries of a 4-bit file's palette, whatever the writer stored: the
    // 4 that the indices use come back.)
    tt::TempDir dir;
    for (const char *file : {"q/pal2.bmp", "q/pal2color.bmp"}) {
        SCOPED_TRACE(file);
        tt::Pic pic;
        const PicResult loaded =
            bmp_load(tt::data_path(std::string("bmpsuite/") + file).c_str(), pic.get());
        ASSERT_EQ(loaded, PicStatus::ok) << pic_status_text(loaded.status);
        ASSERT_EQ(pic->bits, 4);
        ASSERT_EQ(pic->colours, 4);
        // Both passes use this name in one directory, so the second save replaces the file of the
        // first.
        const std::string name = dir.file("pal2.bmp");
        ASSERT_EQ(bmp_save(name.c_str(), pic.get()), PicStatus::ok);
        tt::Pic back;
        ASSERT_EQ(bmp_load(name.c_str(), back.get()), PicStatus::ok);
        EXPECT_EQ(back->width, pic->width);
        EXPECT_EQ(back->height, pic->height);
        EXPECT_EQ(back->bits, 4);
        // Compares only the first 4 entries of 3 bytes. The colour count of `back` is left
        // unchecked because it need not be 4.
        EXPECT_EQ(0, std::memcmp(back->palette, pic->palette, 3 * 4));
        EXPECT_EQ(tt::pixel_bytes(back.get()), tt::pixel_bytes(pic.get()));
    }
}

TEST(BmpWrite, RefusesWhatItCannotWrite) {
    struct Case {
        const char *name;
        int bits, width, height, colours;
        bool pixels;
        PicStatus status;
    } cases[] = {
        {"16-bit", 16, 2, 2, 0, true, PicStatus::unsupported_depth},
        {"no pixels", 8, 2, 2, 256, false, PicStatus::no_picture},
        {"width 0", 8, 0, 2, 256, true, PicStatus::bad_size},
        {"colours 300", 8, 2, 2, 300, true, PicStatus::bad_argument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tt::TempDir dir;
        tt::Pic pic;
        // Starts from a valid 8-bit picture and then overwrites its fields, so that each case is
        // refused for the reason it names.
        tt::make_picture(pic.get(), 2, 2, 8);
        pic->bits = c.bits;
        pic->width = c.width;
        pic->height = c.height;
        pic->colours = c.colours;
        // Remembers the real buffer, since the case without pixels overwrites the record's only
        // pointer to it. The pointer, width and depth are put back once the checks are done.
        unsigned char *kept = pic->pixels;
        if (!c.pixels) pic->pixels = nullptr;
        EXPECT_EQ(bmp_save(dir.file("x.bmp").c_str(), pic.get()), c.status);
        EXPECT_EQ(files_in(dir), 0u);
        pic->pixels = kept;
        pic->width = 2;
        pic->bits = 8;
    }
}

TEST(BmpWrite, FailuresLeaveNoFileAndKeepAnExistingOne) {
    // The record's rows, then made rows on one thread and on two, where each
    // batch is written while the next is made.
    expect_failures_leave_no_file(false);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE("made rows, threads " + std::to_string(threads));
        pic_set_thread_count(threads);
        expect_failures_leave_no_file(true);
        // The thread count is a process-wide setting, so it is put back to 0 before other tests
        // run.
        pic_set_thread_count(0);
    }
}

TEST(BmpWrite, RowsWrittenBehindAreTheRowsOfOneThread) {
    // Several batches of rows, the last one short, at each packing.
    for (const int bits : {24, 8, 4, 1}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit");
        tt::Pic pic;
        // Large enough for several batches even at 1 bit: 2001 pixels take 251 bytes, stored as
        // 252, and 2500 such rows make 630000 bytes against the 524288 of two batches.
        tt::make_picture(pic.get(), 2001, 2500, bits);
        pic_set_thread_count(1);
        const tt::Bytes one = saved(pic.get());
        pic_set_thread_count(2);
        // Takes the other route through `save_made`, with two threads allowed, and must give the
        // same file as the plain save on one thread.
        const tt::Bytes two = saved(pic.get(), true);
        pic_set_thread_count(0);
        ASSERT_GT(one.size(), size_t{512} << 10); // batches are 256 KiB
        EXPECT_TRUE(one == two);
    }
#if !defined(_WIN32)
    // A write failing on the writing thread: the save fails with its reason.
    if (std::filesystem::exists("/dev/full")) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 1001, 1500, 24);
        pic_set_thread_count(2);
        // Cleared first, so that a value left by an earlier call cannot pass for the reason of
        // this failure.
        errno = 0;
        const PicResult full = save_made("/dev/full", pic.get(), true);
        // Copied at once, before another call can change it. As errno belongs to a single thread,
        // finding ENOSPC here means the reason was carried over from the thread that wrote.
        const int error = errno;
        pic_set_thread_count(0);
        EXPECT_EQ(full, PicStatus::write_failed);
        EXPECT_EQ(error, ENOSPC);
    }
#endif
}

namespace {

// Arms one failure at a time and saves twice for each, once with no file of that name and once
// over an old one. A failed save must leave the directory as it was in both cases.
void expect_failures_leave_no_file(bool made_behind) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 600, 300, 24); // several batches of rows
    tt::TempDir dir;
    const std::string name = dir.file("keep.bmp");
    const tt::Bytes old = row({'o', 'l', 'd'});
    // Failed work-area allocation (n = 0), then each write failing in turn
    // until a save needs fewer writes than the one armed.
    int failing_writes = 0;
    // The loop has no limit of its own: it ends when a save succeeds because the armed write lies
    // beyond the last one needed. The assertion at the bottom stops it if that does not happen
    // within 100 rounds.
    for (int n = 0;; ++n) {
        SCOPED_TRACE(n == 0 ? std::string("allocation") : "write " + std::to_string(n));
        bool all_failed = true;
        for (bool existing : {false, true}) {
            // Also clears away the new file that a successful save of the previous pass has left.
            std::filesystem::remove(name);
            if (existing) tt::write_file(name, old);
            if (n == 0)
                pic_fail_alloc_at(1);
            else
                pic_fail_write_at(n);
            const PicResult saved = made_behind ? save_made(name.c_str(), pic.get(), true)
                                                : bmp_save(name.c_str(), pic.get());
            const int result = saved.ok() ? 1 : 0;
            // Both failure points are disarmed before anything is checked, so that they cannot hit
            // later file work or the next pass.
            pic_fail_alloc_at(0);
            pic_fail_write_at(0);
            if (result == 1) {
                all_failed = false;
                continue;
            }
            EXPECT_EQ(saved, n == 0 ? PicStatus::out_of_memory : PicStatus::write_failed);
            if (existing)
                EXPECT_EQ(tt::read_file(name), old);
            else
                EXPECT_FALSE(std::filesystem::exists(name));
            EXPECT_EQ(files_in(dir), existing ? 1u : 0u);
        }
        if (!all_failed) break;
        // Round 0 is the allocation failure and does not count as a write.
        if (n > 0) ++failing_writes;
        ASSERT_LT(n, 100);
    }
    // Headers, then rows in more than one batch.
    EXPECT_GE(failing_writes, 3);
    // After all those failures the same record must still save normally and read back unchanged.
    EXPECT_EQ(bmp_save(name.c_str(), pic.get()), PicStatus::ok);
    tt::Pic back;
    ASSERT_EQ(bmp_load(name.c_str(), back.get()), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(back.get()), tt::pixel_bytes(pic.get()));
}

} // namespace

TEST(BmpWrite, CannotCreate) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 2, 2, 8);
    tt::TempDir dir;
    EXPECT_EQ(bmp_save(dir.file("no/such/dir.bmp").c_str(), pic.get()), PicStatus::create_failed);
    // A save that could not open its file must not leave a stream in the record.
    EXPECT_EQ(pic->out_file, nullptr);
}

#if !defined(_WIN32) // open_memstream is POSIX-only
TEST(BmpWrite, StreamWriterUsesOutFileAndLeavesItOpen) {
    tt::Pic pic;
    tt::make_picture(pic.get(), 3, 2, 24);
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    ASSERT_NE(stream, nullptr);
    pic->out_file = stream;
    // With a null name the writer takes the stream from `out_file`, which stays the caller's to
    // close.
    EXPECT_EQ(bmp_write(nullptr, pic.get()), PicStatus::ok);
    pic->out_file = nullptr;
    // The memory stream updates `data` and `size` only on a flush or close, so this must come
    // before `size` is read.
    EXPECT_EQ(std::fflush(stream), 0);
    // Three pixels take 9 bytes, padded to 12, so two rows after the 54 header bytes make 78.
    EXPECT_EQ(size, 54u + 2 * 12);
    std::fclose(stream);
    // The buffer made by open_memstream belongs to the caller and may be freed only after the
    // stream is closed.
    std::free(data);
}
#endif
