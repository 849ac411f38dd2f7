// Pic_Read and Pic_Read_Alpha: BMP files go to the BMP reader, every other
// format is refused with the record untouched.
#include "core/status.h"
#include "formats/formats.h"
#include "support/formats.h"

#include <gtest/gtest.h>

namespace {

using tt::Bytes;

// A 2 x 2 24-bit BMP: bottom row blue, green; top row red, white.
Bytes tiny_bmp() {
    // The 54 bytes are a 14-byte file header and a 40-byte info header; whatever is not set below
    // stays zero.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    tt::put32(b, 2, 54 + 16);
    tt::put32(b, 10, 54);
    tt::put32(b, 14, 40);
    tt::put32(b, 18, 2);
    // A positive height means that the rows are stored from the bottom up.
    tt::put32(b, 22, 2);
    tt::put16(b, 26, 1);
    tt::put16(b, 28, 24);
    // Two pixels take 6 bytes, padded to 8 because BMP rows end on a multiple of four; two rows
    // make 16.
    tt::put32(b, 34, 16);
    const Bytes rows = {255, 0, 0,   0,   255, 0,   0, 0,  // bottom: blue, green (B, G, R), padding
                        0,   0, 255, 255, 255, 255, 0, 0}; // top: red, white
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

using ReadFunction = int (*)(const char *, PicRecord *);
int read_plain(const char *name, PicRecord *pic) { return Pic_Read(name, pic, 0, 0); }
// Arbitrary nonzero options, which must not change any result.
int read_options(const char *name, PicRecord *pic) { return Pic_Read(name, pic, 7, -3); }

// Pic_Read takes two more arguments than Pic_Read_Alpha, so the wrappers above give all three
// readers one signature and the same checks run on each.
const struct {
    const char *label;
    ReadFunction read;
} readers[] = {{"Pic_Read", read_plain},
               {"Pic_Read with options", read_options},
               {"Pic_Read_Alpha", Pic_Read_Alpha}};

TEST(PicRead, RefusesEveryFormatButBmpAndSaysWhich) {
    tt::TempDir dir;
    ft::LibraryPath no_support(std::nullopt);
    struct Case {
        const char *label, *name;
        Bytes bytes;
        int code;
    };
    // Two rows are named a.bmp but are not BMP by contents or size. They must be refused with
    // codes 2 and 11, so the name does not decide.
    const Case cases[] = {
        {"GIF", "a.gif", ft::text_bytes("GIF89a"), 2},
        {"GIF named a.bmp", "a.bmp", ft::text_bytes("GIF89a"), 2},
        {"PNG", "a.png", {0x89, 'P', 'N', 'G'}, 9},
        {"texture by size", "a.bmp", Bytes(65536, 0), 11},
        {"nothing known", "a.dat", ft::text_bytes("hello"), 0},
    };
    for (const auto &reader : readers) {
        for (const Case &c : cases) {
            const std::string path = dir.file(c.name);
            tt::write_file(path, c.bytes);
            tt::Pic pic;
            // Values set by hand, so that a reader which clears or fills the record before
            // refusing is noticed.
            pic->width = 5;
            pic->variant = 42;
            const tt::Snapshot before = tt::snapshot(pic.get());
            EXPECT_EQ(reader.read(path.c_str(), pic.get()), 0) << reader.label << ": " << c.label;
            EXPECT_TRUE(tt::unchanged(pic.get(), before)) << reader.label << ": " << c.label;
            EXPECT_EQ(pic_last_status(), PicStatus::not_readable)
                << reader.label << ": " << c.label;
            EXPECT_EQ(pic_last_detail(), c.code) << reader.label << ": " << c.label;
        }
    }
    // A file that cannot be opened is not said to be of its extension's format.
    tt::Pic pic;
    // Pic_Valid would answer 2 for this name on the strength of ".gif"; the status has to report
    // the failed opening instead.
    EXPECT_EQ(Pic_Read(dir.file("missing.gif").c_str(), pic.get(), 0, 0), 0);
    EXPECT_EQ(pic_last_status(), PicStatus::open_failed);
    EXPECT_EQ(Pic_Read(nullptr, pic.get(), 0, 0), 0);
    // The loops above left a.gif in the folder, so here only the record is missing.
    EXPECT_EQ(Pic_Read(dir.file("a.gif").c_str(), nullptr, 0, 0), 0);
    EXPECT_EQ(Pic_Read_Alpha(nullptr, nullptr), 0);
}

TEST(PicRead, ReadsBmpWhateverItsName) {
    tt::TempDir dir;
    const char *names[] = {"x.gif", "x.bmp", "x"};
    for (const auto &reader : readers) {
        for (const char *name : names) {
            const std::string path = dir.file(name);
            tt::write_file(path, tiny_bmp());
            tt::Pic pic;
            // A successful read must set this back to 0, whereas a refused one leaves it alone.
            pic->variant = 42;
            // A failure ends the test here, before the pixels are used.
            ASSERT_EQ(reader.read(path.c_str(), pic.get()), 1) << reader.label << ": " << name;
            EXPECT_NE(pic->pixels, nullptr);
            EXPECT_EQ(pic->width, 2);
            EXPECT_EQ(pic->height, 2);
            EXPECT_EQ(pic->bits, 24);
            EXPECT_EQ(pic->colours, 0);
            EXPECT_EQ(pic->variant, 0);
            // Top row first, in R, G, B order and without padding: red, white, blue, green. The
            // file holds the bottom row first in B, G, R order, so this shows both the row flip
            // and the colour swap.
            const Bytes want = {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0};
            EXPECT_EQ(tt::pixel_bytes(pic.get()), want) << reader.label << ": " << name;
        }
    }
}

TEST(PicRead, MissingOrBrokenBmpGivesZero) {
    tt::TempDir dir;
    tt::Pic pic;
    EXPECT_EQ(Pic_Read(dir.file("missing.bmp").c_str(), pic.get(), 0, 0), 0);
    EXPECT_EQ(pic->pixels, nullptr);
    // "BM" and nothing a reader can use.
    tt::write_file(dir.file("broken.bmp"), {'B', 'M', 0, 0, 0});
    // The two signature bytes are enough to send the file to the BMP reader, which must fail on
    // the short header and leave no pixels behind.
    EXPECT_EQ(Pic_Read(dir.file("broken.bmp").c_str(), pic.get(), 0, 0), 0);
    EXPECT_EQ(pic->pixels, nullptr);
}

} // namespace
