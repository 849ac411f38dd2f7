// The reader on hand-made files: every depth and layout, row order, header
// sizes, short files and refusals.
#include "bmp/bmp.h"
#include "bmp/bmp_internal.h"
#include "core/alloc.h"
#include "core/status.h"
#include "support/bmp_fixture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using bmpfix::BmpFile;
using bmpfix::cat;
using bmpfix::read_bmp;
using bmpfix::row;

namespace {

// Builds BMP files as byte vectors, reads them and compares the picture's fields, unpadded pixel
// bytes and description with values worked out by hand. The usual path is file() to describe the
// picture, bmp_bytes() to turn that into bytes, sometimes a patch or cut of those bytes, then
// read_bmp() into a tt::Pic. Fields are often given marker values before the call, which shows
// whether the reader wrote them or left them alone. Tests of bmp_load and checkbmp go through
// files in a temporary directory. Forced allocation failures and the environment limit outlive a
// single read, so the tests that set them also undo them.
struct DepthCase {
    const char *name;
    BmpFile file;
    int want_width, want_height, want_bits, want_colours, want_variant;
    tt::Bytes want_pixels;
    const char *want_description;
};

// Does not set header_size; a test that needs another header sets it on the returned value. Masks
// are stored whatever the compression code says, so a case can put three masks before the data
// without announcing them. That moves the data from 14 + 40 = 54 to 66.
BmpFile file(int width, int height, int bits, tt::Bytes data, uint32_t compression = 0,
             std::vector<uint32_t> masks = {}, int64_t offset = -1) {
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.data = std::move(data);
    f.compression = compression;
    f.masks = std::move(masks);
    f.data_offset = offset;
    return f;
}

} // namespace

TEST(BmpRead, EveryDepthAndLayout) {
    // Stored rows are padded to four bytes and run bottom to top, while want_pixels is unpadded
    // with the top row first. Channels of 16-bit words are widened by shifting, so a full five
    // bits give 248, not 255. With masks fc00, 03f0 and 000f the word 0xf03f gives red 60 << 2 =
    // 0xf0, green 3 << 2 = 0x0c and blue 15 << 4 = 0xf0. In the 2-bit case 0x1b is 00 01 10 11, so
    // indices 0, 1, 2, 3.
    const DepthCase cases[] = {
        {"24-bit 1x1, one filler byte", file(1, 1, 24, row({3, 2, 1, 0})), 1, 1, 24, 0, -1,
         row({1, 2, 3}), "BMP : 1x1 - 24 bit"},
        {"24-bit 2x2 bottom row first",
         file(2, 2, 24, row({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0})), 2, 2, 24, 0, -1,
         row({9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}), "BMP : 2x2 - 24 bit"},
        {"1-bit 10 wide", file(10, 2, 1, row({0xff, 0xc0, 9, 9, 0x81, 0x40, 9, 9})), 10, 2, 1, 2,
         -1, row({0x81, 0x40, 0xff, 0xc0}), "BMP : 10x2 - 2 Colours"},
        {"4-bit 3 wide: low nibble and filler ignored",
         file(3, 2, 4, row({0x12, 0x3f, 0xee, 0xee, 0x45, 0x6f, 0xee, 0xee})), 3, 2, 4, 16, -1,
         row({4, 5, 6, 1, 2, 3}), "BMP : 3x2 - 16 Colours"},
        {"8-bit 5 wide", file(5, 1, 8, row({9, 8, 7, 6, 5, 0, 0, 0})), 5, 1, 8, 256, -1,
         row({9, 8, 7, 6, 5}), "BMP : 5x1 - 256 Colours"},
        {"2-bit 5 wide: four a byte, first in the top bits, rest and filler ignored",
         file(5, 2, 2, row({0x1b, 0xbf, 0xee, 0xee, 0xe4, 0x7f, 0xee, 0xee})), 5, 2, 4, 4, -1,
         row({3, 2, 1, 0, 1, 0, 1, 2, 3, 2}), "BMP : 5x2 - 4 Colours"},
        {"16-bit no masks at 54 is 5-5-5", file(2, 1, 16, row({0xff, 0x7f, 0x1f, 0x00})), 2, 1, 24,
         0, 18, row({248, 248, 248, 0, 0, 248}), "BMP : 2x1 - 16 bit (555)"},
        {"16-bit 5-6-5 masks at 66",
         file(1, 1, 16, row({0xff, 0xff, 0, 0}), 3, {0xf800, 0x07e0, 0x001f}), 1, 1, 24, 0, 15,
         row({248, 252, 248}), "BMP : 1x1 - 16 bit (565)"},
        {"16-bit 4-4-4 masks", file(1, 1, 16, row({0xff, 0x0f, 0, 0}), 3, {0x0f00, 0x00f0, 0x000f}),
         1, 1, 24, 0, 16, row({240, 240, 240}), "BMP : 1x1 - 16 bit (444)"},
        {"16-bit 4-4-4 bytes without bitfields",
         file(1, 1, 16, row({0x21, 0x03, 0, 0}), 0, {0x0f00, 0x00f0, 0x000f}, 90), 1, 1, 24, 0, 16,
         row({48, 32, 16}), "BMP : 1x1 - 16 bit (444)"},
        {"16-bit 5-5-5 bitfields",
         file(1, 1, 16, row({0xff, 0x7f, 0, 0}), 3, {0x7c00, 0x03e0, 0x001f}), 1, 1, 24, 0, 18,
         row({248, 248, 248}), "BMP : 1x1 - 16 bit (555)"},
        {"16-bit no bitfields at 66 is 5-6-5",
         file(1, 1, 16, row({0xe0, 0x07, 0, 0}), 0, {0x7c00, 0x03e0, 0x001f}), 1, 1, 24, 0, 15,
         row({0, 252, 0}), "BMP : 1x1 - 16 bit (565)"},
        {"16-bit other masks by the masks",
         file(1, 1, 16, row({0x3f, 0xf0, 0, 0}), 3, {0xfc00, 0x03f0, 0x000f}), 1, 1, 24, 0, 15,
         row({0xf0, 0x0c, 0xf0}), "BMP : 1x1 - 16 bit (664)"},
        {"16-bit zero bitfield masks at 66 is 5-6-5",
         file(1, 1, 16, row({0xff, 0xff, 0, 0}), 3, {0, 0, 0}), 1, 1, 24, 0, 15,
         row({248, 252, 248}), "BMP : 1x1 - 16 bit (565)"},
        {"32-bit B G R X", file(2, 1, 32, row({1, 2, 3, 4, 5, 6, 7, 8})), 2, 1, 24, 0, 17,
         row({3, 2, 1, 7, 6, 5}), "BMP : 2x1 - 32 bit"},
        {"32-bit other bitfields",
         file(1, 1, 32, row({0x12, 0x34, 0x56, 0x78}), 3, {0xff000000, 0x00000ff0, 0x00ff0000}), 1,
         1, 24, 0, 17, row({0x78, 0x41, 0x56}), "BMP : 1x1 - 32 bit"},
        // B, G, R, A words, 8192 is 1.0 in linear light: 25 is the last value
        // on the linear segment of sRGB, 178 gives 40.54, 4096 gives 187.52;
        // values below 0 and above 1 are clamped; alpha is dropped.
        {"64-bit linear light to sRGB",
         file(3, 1, 64, row({0,  0, 0x00, 0x20, 178,  0,    0, 0,    0xff, 0xff, 25,   0,
                             26, 0, 0,    0x20, 0xff, 0x7f, 0, 0x10, 0x01, 0x20, 0xff, 0xff})),
         3, 1, 24, 0, -1, row({41, 255, 0, 10, 10, 0, 255, 188, 255}), "BMP : 3x1 - 64 bit"},
        {"8-bit 40 wide 2 high keeps its height", file(40, 2, 8, tt::Bytes(80, 7)), 40, 2, 8, 256,
         -1, tt::Bytes(80, 7), "BMP : 40x2 - 256 Colours"},
    };
    // The depth reported can differ from the depth stored. 16, 32 and 64 bits come out as 24-bit
    // RGB; 4-bit and 2-bit come out one index a byte, the latter reported as 4 bits with 4
    // colours. 1-bit rows stay packed, so ten pixels take two bytes.
    for (const DepthCase &c : cases) {
        SCOPED_TRACE(c.name);
        tt::Pic pic;
        // A want_variant of -1 means the reader must leave the field alone. The 16- and 32-bit
        // cases do set it: 18 for 5-5-5, 16 for 4-4-4, 17 for 32 bits, and 15 for 5-6-5 and for
        // the 6-6-4 masks.
        pic->variant = -1;
        ASSERT_EQ(read_bmp(bmpfix::bmp_bytes(c.file), pic.get()), PicStatus::ok);
        EXPECT_EQ(pic->width, c.want_width);
        EXPECT_EQ(pic->height, c.want_height);
        EXPECT_EQ(pic->bits, c.want_bits);
        EXPECT_EQ(pic->colours, c.want_colours);
        EXPECT_EQ(pic->variant, c.want_variant);
        // In the 32-bit bitfield case the bytes 12 34 56 78 form the little-endian word
        // 0x78563412. Mask 0xff000000 picks red 0x78, 0x00000ff0 picks green 0x41 and 0x00ff0000
        // picks blue 0x56.
        EXPECT_EQ(tt::pixel_bytes(pic.get()), c.want_pixels);
        EXPECT_STREQ(pic->description, c.want_description);
    }
}

// The file stores blue first and the picture holds red first, so each column is compared with its
// own generator. Sixteen entries are the whole palette of a 4-bit file.
TEST(BmpRead, PaletteTurnedToRgb) {
    tt::Pic pic;
    ASSERT_EQ(read_bmp(bmpfix::bmp_bytes(file(1, 1, 4, row({0x70, 0, 0, 0}))), pic.get()),
              PicStatus::ok);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pic->palette[i][0], bmpfix::pal_r(i)) << "entry " << i;
        EXPECT_EQ(pic->palette[i][1], bmpfix::pal_g(i)) << "entry " << i;
        EXPECT_EQ(pic->palette[i][2], bmpfix::pal_b(i)) << "entry " << i;
    }
}

TEST(BmpRead, NegativeHeightIsTopRowFirst) {
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        const int bpp = bits / 8;
        tt::Bytes data;
        for (int r = 0; r < 3; ++r) {
            // One pixel takes 1 or 3 bytes, so a padded row is four bytes at both depths. The
            // bytes of a pixel are set alike, which keeps the blue and red swap out of a test
            // about row order.
            tt::Bytes stored(4, 0);
            for (int i = 0; i < bpp; ++i)
                stored[size_t(i)] = uint8_t(10 * r + 1);
            data.insert(data.end(), stored.begin(), stored.end());
        }
        tt::Pic pic;
        ASSERT_EQ(read_bmp(bmpfix::bmp_bytes(file(1, -3, bits, data)), pic.get()), PicStatus::ok);
        EXPECT_EQ(pic->height, 3);
        const tt::Bytes px = tt::pixel_bytes(pic.get());
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(px[size_t(r * (bits == 8 ? 1 : 3))], 10 * r + 1) << "row " << r;
    }
}

TEST(BmpRead, EveryHeaderSizeGivesTheSamePicture) {
    const tt::Bytes data = row({1, 2, 0, 0, 3, 4, 0, 0});
    for (uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        SCOPED_TRACE(size);
        BmpFile f = file(2, 2, 8, data);
        f.header_size = size;
        tt::Pic pic;
        ASSERT_EQ(read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), row({3, 4, 1, 2}));
        // An entry this far into the table shows a wrong entry size: it starts at byte 800 with
        // four bytes an entry, but at 600 with the three bytes a 12-byte header uses.
        EXPECT_EQ(pic->palette[200][0], bmpfix::pal_r(200));
        EXPECT_EQ(pic->palette[200][1], bmpfix::pal_g(200));
        EXPECT_EQ(pic->palette[200][2], bmpfix::pal_b(200));
        EXPECT_STREQ(pic->description, "BMP : 2x2 - 256 Colours");
    }
}

TEST(BmpRead, MasksInsideLongHeaders) {
    for (uint32_t size : {52u, 56u, 108u, 124u}) {
        SCOPED_TRACE(size);
        BmpFile f = file(1, 1, 16, row({0xe0, 0x07, 0, 0}), 3, {0xf800, 0x07e0, 0x001f});
        f.header_size = size;
        tt::Pic pic;
        ASSERT_EQ(read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), row({0, 252, 0}));
        EXPECT_EQ(pic->variant, 15);
    }
    // Without bitfields, or with bitfields whose masks are all zero, data
    // straight after a version 5 header is 5-5-5.
    for (uint32_t compression : {0u, 3u}) {
        SCOPED_TRACE(compression);
        // Read as 5-6-5 the word 0x7fff would give 120, 252, 248, so the pixel tells the two
        // layouts apart. With the shorter header and data at 66, zero masks do mean 5-6-5.
        BmpFile f = file(1, 1, 16, row({0xff, 0x7f, 0, 0}), compression, {0, 0, 0});
        f.header_size = 124;
        tt::Pic pic;
        ASSERT_EQ(read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicStatus::ok);
        EXPECT_EQ(pic->variant, 18);
        EXPECT_EQ(tt::pixel_bytes(pic.get()), row({248, 248, 248}));
        EXPECT_STREQ(pic->description, "BMP : 1x1 - 16 bit (555)");
    }
}

TEST(BmpRead, BytesAShortFileLacksAreZero) {
    // Two rows of 8-bit data, the file cut after the first stored row's
    // first two bytes.
    tt::Pic cut;
    // A missing tail is no error. The first stored row is the bottom one, so the 5 and 6 that are
    // present land in the second picture row and the top row is blank.
    ASSERT_EQ(read_bmp(bmpfix::bmp_bytes(file(4, 2, 8, row({5, 6}))), cut.get()), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(cut.get()), row({0, 0, 0, 0, 5, 6, 0, 0}));
    // Pixel data offset beyond the end of the file: an all-zero picture.
    tt::Pic beyond;
    BmpFile f = file(2, 2, 24, {});
    f.data_offset = 100000;
    tt::Bytes bytes = bmpfix::bmp_bytes(f);
    // 54 bytes are the file header and the 40-byte information header, so no pixel byte is left.
    // The 12 zeros expected are 2 x 2 pixels of three bytes.
    bytes.resize(54);
    ASSERT_EQ(read_bmp(bytes, beyond.get()), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(beyond.get()), tt::Bytes(12, 0));
    // A cut palette: the missing entries are black.
    tt::Bytes pal = bmpfix::bmp_bytes(file(1, 1, 8, {}));
    // Ten entries of four bytes remain after the headers, which makes entry 9 the last present and
    // entry 10 the first missing.
    pal.resize(54 + 4 * 10);
    tt::Pic short_palette;
    ASSERT_EQ(read_bmp(pal, short_palette.get()), PicStatus::ok);
    EXPECT_EQ(short_palette->palette[9][0], bmpfix::pal_r(9));
    EXPECT_EQ(short_palette->palette[10][0], 0);
    EXPECT_EQ(short_palette->palette[10][2], 0);
    EXPECT_EQ(short_palette->palette[255][1], 0);
}

namespace {

// The message is compared as well as the status because it carries the offending number, such as
// 41 for a header size. header_kept separates refusals made before the header fields reach the
// picture from those made after, over depth, compression or the size limit.
struct Refusal {
    const char *name;
    tt::Bytes bytes;
    PicStatus status;
    const char *message;
    bool header_kept; // width, height, bits, colours as read
};

// Patches the finished bytes, so the rest of the file still matches f. Offsets count from the
// start of the file: 14 header size, 18 width, 22 height, 28 bit count, 30 compression. The bit
// count needs width 2, since a four-byte write at 28 would also overwrite half of the compression
// field.
tt::Bytes with_field(BmpFile f, size_t at, uint32_t value, int width = 4) {
    tt::Bytes b = bmpfix::bmp_bytes(f);
    if (width == 2)
        tt::put16(b, at, value);
    else
        tt::put32(b, at, value);
    return b;
}

// The sizes used end the file before its headers are complete: 60 stops halfway through the twelve
// mask bytes that start at 54, and 100 falls short of the 14 + 108 bytes a version 4 header needs.
tt::Bytes cut_to(BmpFile f, size_t size) {
    tt::Bytes b = bmpfix::bmp_bytes(f);
    b.resize(size);
    return b;
}

} // namespace

TEST(BmpRead, RefusalsSayWhy) {
    const BmpFile one = file(1, 1, 24, row({1, 2, 3, 0}));
    BmpFile v4 = one;
    v4.header_size = 108;
    // In a 64-byte header code 3 does not announce bitfields, so it is refused for 16 bits
    // although the 40-byte header accepts it.
    BmpFile os2 = file(1, 1, 16, row({1, 2, 0, 0}), 3);
    os2.header_size = 64;
    // 3000000 x 2000000 pixels of three bytes are 1.8e13 bytes, a product that would wrap in 32
    // bits. The limit applies to the decoded size, however short the run-length data is.
    BmpFile os2_rle24 = file(3000000, 2000000, 24, row({1, 1, 2, 3}), 4);
    os2_rle24.header_size = 64;
    // A width of 0x7fffffff at 32 bits makes a single stored row longer than 8 GB, so one row can
    // break the limit by itself. Height INT_MIN is refused as unusable because its absolute value
    // does not fit an int.
    const Refusal cases[] = {
        {"file header only", cut_to(one, 14), PicStatus::short_header,
         "file ends inside its headers", false},
        {"cut information header", cut_to(one, 40), PicStatus::short_header,
         "file ends inside its headers", false},
        {"cut version 4 header", cut_to(v4, 100), PicStatus::short_header,
         "file ends inside its headers", false},
        {"cut bitfield masks", cut_to(file(1, 1, 16, {}, 3, {0xf800, 0x7e0, 0x1f}), 60),
         PicStatus::short_header, "file ends inside its headers", false},
        {"header size 41", with_field(one, 14, 41), PicStatus::bad_header_size,
         "unsupported header size 41", false},
        {"header size 0", with_field(one, 14, 0), PicStatus::bad_header_size,
         "unsupported header size 0", false},
        {"width 0", with_field(one, 18, 0), PicStatus::bad_size, "width or height not usable",
         false},
        {"width negative", with_field(one, 18, uint32_t(-5)), PicStatus::bad_size,
         "width or height not usable", false},
        {"height 0", with_field(one, 22, 0), PicStatus::bad_size, "width or height not usable",
         false},
        {"height INT_MIN", with_field(one, 22, 0x80000000u), PicStatus::bad_size,
         "width or height not usable", false},
        {"too large", bmpfix::bmp_bytes(file(3000000, 2000000, 24, row({1, 2, 3, 0}))),
         PicStatus::too_large, "picture too large for the limit of 2147483647 bytes", true},
        {"too large, run-length 24-bit", bmpfix::bmp_bytes(os2_rle24), PicStatus::too_large,
         "picture too large for the limit of 2147483647 bytes", true},
        {"row too long", with_field(file(1, 1, 32, row({1, 2, 3, 4})), 18, 0x7fffffff),
         PicStatus::too_large, "picture too large for the limit of 2147483647 bytes", true},
        {"bit count 3", with_field(one, 28, 3, 2), PicStatus::bad_depth, "unsupported bit count 3",
         true},
        {"bit count 30000", with_field(one, 28, 30000, 2), PicStatus::bad_depth,
         "unsupported bit count 30000", true},
        {"1-bit compression 1", with_field(file(8, 1, 1, row({1, 0, 0, 0})), 30, 1),
         PicStatus::bad_compression, "compression 1 not readable", true},
        {"24-bit compression 4", with_field(one, 30, 4), PicStatus::bad_compression,
         "compression 4 not readable", true},
        {"32-bit compression 1", with_field(file(1, 1, 32, row({1, 2, 3, 4})), 30, 1),
         PicStatus::bad_compression, "compression 1 not readable", true},
        {"64-bit compression 3", with_field(file(1, 1, 64, tt::Bytes(24, 1)), 30, 3),
         PicStatus::bad_compression, "compression 3 not readable", true},
        {"2-bit compression 1", with_field(file(4, 1, 2, row({1, 0, 0, 0})), 30, 1),
         PicStatus::bad_compression, "compression 1 not readable", true},
        {"16-bit compression 2", with_field(file(1, 1, 16, row({1, 2, 0, 0})), 30, 2),
         PicStatus::bad_compression, "compression 2 not readable", true},
        {"16-bit code 3 in an OS/2 header", bmpfix::bmp_bytes(os2), PicStatus::bad_compression,
         "compression 3 not readable", true},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        tt::Pic pic;
        // Markers from before the call. No refused file here has width 77 or bit count 55, so a
        // marker that is gone means the header value was stored.
        pic->width = 77;
        pic->height = 66;
        pic->bits = 55;
        pic->variant = 44;
        std::strcpy(pic->description, "before");
        const PicResult read = read_bmp(c.bytes, pic.get());
        EXPECT_EQ(read, c.status);
        char text[160];
        EXPECT_STREQ(pic_result_text(read, text, sizeof text), c.message);
        EXPECT_EQ(pic->pixels, nullptr);
        EXPECT_STREQ(pic->description, "before");
        EXPECT_EQ(pic->variant, 44);
        // Once width and height are usable, the caller can see what the file claimed even though
        // the read fails. A bad width or height is refused before these fields are touched.
        if (c.header_kept) {
            EXPECT_NE(pic->width, 77);
            EXPECT_NE(pic->bits, 55);
        } else {
            EXPECT_EQ(pic->width, 77);
            EXPECT_EQ(pic->height, 66);
            EXPECT_EQ(pic->bits, 55);
        }
    }
}

TEST(BmpRead, UnsupportedDepthKeepsHeaderAndPalette) {
    BmpFile f = file(3, 2, 3, row({0, 0, 0, 0, 0, 0, 0, 0}));
    tt::Pic pic;
    // The palette is read before the depth is refused, so the 1 << 3 = 8 colours are there up to
    // entry 7. The result carries the bit count as its detail.
    EXPECT_EQ(read_bmp(bmpfix::bmp_bytes(f), pic.get()), PicResult(PicStatus::bad_depth, 3));
    EXPECT_EQ(pic->width, 3);
    EXPECT_EQ(pic->height, 2);
    EXPECT_EQ(pic->bits, 3);
    EXPECT_EQ(pic->colours, 8);
    EXPECT_EQ(pic->palette[7][0], bmpfix::pal_r(7));
    EXPECT_EQ(pic->palette[7][2], bmpfix::pal_b(7));
}

TEST(BmpRead, FailedAllocationGivesNoPicture) {
    const tt::Bytes bytes = bmpfix::bmp_bytes(file(2, 2, 24, tt::Bytes(16, 1)));
    tt::Pic pic;
    pic_fail_alloc_at(1);
    // An EXPECT goes on after a mismatch, so the reset on the next line is reached either way. An
    // ASSERT could return with the failure still armed for later tests.
    EXPECT_EQ(read_bmp(bytes, pic.get()), PicStatus::out_of_memory);
    pic_fail_alloc_at(0);
    EXPECT_EQ(pic->pixels, nullptr);
    // Header fields are stored before the pixel buffer is allocated and the description after it,
    // so the former survive a failure and the latter is still empty.
    EXPECT_EQ(pic->width, 2);
    EXPECT_EQ(pic->bits, 24);
    EXPECT_EQ(pic->description[0], '\0');
}

TEST(BmpRead, OneAllocationPerPicture) {
    const tt::Bytes bytes = bmpfix::bmp_bytes(file(300, 200, 24, tt::Bytes(900 * 200, 1)));
    tt::Pic pic;
    // Counted once the tt::Pic exists, so the difference belongs to the read. A row or staging
    // buffer from the same allocator would make it 2.
    const long before = pic_alloc_count();
    ASSERT_EQ(read_bmp(bytes, pic.get()), PicStatus::ok);
    EXPECT_EQ(pic_alloc_count() - before, 1);
}

TEST(BmpRead, LimitFromEnvironment) {
    const tt::Bytes bytes = bmpfix::bmp_bytes(file(100, 100, 24, tt::Bytes(30000, 1)));
    setenv("TIVRA_MAX_PIXEL_BYTES", "20000", 1);
    tt::Pic pic;
    // The picture needs 100 x 100 x 3 = 30000 bytes. The detail is the limit in force, not the
    // size wanted. EXPECT lets the test reach unsetenv after a mismatch, so the low limit does not
    // leak into later tests.
    EXPECT_EQ(read_bmp(bytes, pic.get()), PicResult(PicStatus::too_large, 20000));
    unsetenv("TIVRA_MAX_PIXEL_BYTES");
    // The same bytes now pass in the same process, so the variable has to be looked up again at
    // each read, not remembered from the first.
    ASSERT_EQ(read_bmp(bytes, pic.get()), PicStatus::ok);
}

TEST(BmpLoad, OpensReadsAndCloses) {
    tt::TempDir dir;
    const std::string name = dir.file("a.bmp");
    tt::write_file(name, bmpfix::bmp_bytes(file(1, 1, 24, row({3, 2, 1, 0}))));
    tt::Pic pic;
    // bmp_load must replace this with 0, whereas bmp_read leaves variant as it was for a 24-bit
    // file.
    pic->variant = 9;
    EXPECT_EQ(bmp_load(name.c_str(), pic.get()), PicStatus::ok);
    EXPECT_EQ(pic->variant, 0);
    EXPECT_EQ(pic->in_file, nullptr);
    EXPECT_EQ(tt::pixel_bytes(pic.get()), row({1, 2, 3}));

    tt::Pic missing;
    EXPECT_EQ(bmp_load(dir.file("missing.bmp").c_str(), missing.get()), PicStatus::open_failed);
    EXPECT_EQ(missing->in_file, nullptr);

    tt::write_file(name, bmpfix::bmp_bytes(file(1, 1, 3, row({0, 0, 0, 0}))));
    tt::Pic bad;
    EXPECT_NE(bmp_load(name.c_str(), bad.get()), PicStatus::ok);
    EXPECT_EQ(bad->variant, 0);
}

TEST(BmpRead, NullStreamUsesInFile) {
    const tt::Bytes bytes = bmpfix::bmp_bytes(file(1, 1, 8, row({42, 0, 0, 0})));
    FILE *stream = fmemopen(const_cast<uint8_t *>(bytes.data()), bytes.size(), "rb");
    ASSERT_NE(stream, nullptr);
    tt::Pic pic;
    // With a null stream argument the reader takes the stream from the picture. It must not close
    // it, because the test does so itself below.
    pic->in_file = stream;
    EXPECT_EQ(bmp_read(nullptr, pic.get()), PicStatus::ok);
    pic->in_file = nullptr;
    std::fclose(stream);
    EXPECT_EQ(tt::pixel_bytes(pic.get()), row({42}));
}

// checkbmp reports the header as stored, not the picture a read would make: the height keeps its
// sign, a 2-bit file stays at 2 bits and the 16-bit description names no layout. The files hold no
// pixel data, and none may be needed.
TEST(CheckBmp, HeadersAndPaletteOnly) {
    tt::TempDir dir;
    struct Case {
        const char *name;
        BmpFile file;
        int height, bits, colours;
        const char *description;
    } cases[] = {
        {"negative height kept", file(5, -3, 8, {}), -3, 8, 256, "BMP : 5x-3 - 256 Colours"},
        {"4-bit", file(5, 3, 4, {}), 3, 4, 16, "BMP : 5x3 - 16 Colours"},
        {"24-bit", file(5, 3, 24, {}), 3, 24, 0, "BMP : 5x3 - 24bit"},
        {"16-bit", file(5, 3, 16, {}), 3, 16, 0, "BMP : 5x3 - 16bit"},
        {"2-bit", file(5, 3, 2, {}), 3, 2, 4, "BMP : 5x3 - 4 Colours"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.file("c.bmp");
        tt::write_file(name, bmpfix::bmp_bytes(c.file));
        tt::Pic pic;
        pic->variant = 12;
        EXPECT_EQ(checkbmp(name.c_str(), pic.get()), 1);
        EXPECT_EQ(pic->width, 5);
        EXPECT_EQ(pic->height, c.height);
        EXPECT_EQ(pic->bits, c.bits);
        EXPECT_EQ(pic->colours, c.colours);
        EXPECT_STREQ(pic->description, c.description);
        EXPECT_EQ(pic->pixels, nullptr);
        EXPECT_EQ(pic->variant, 12);
        if (c.colours > 1) {
            EXPECT_EQ(pic->palette[1][0], bmpfix::pal_r(1));
            EXPECT_EQ(pic->palette[1][1], bmpfix::pal_g(1));
        }
    }
    tt::Pic pic;
    // The return value says just 1 or 0. The reason comes from pic_last_status, so it is checked
    // before another call can replace it.
    EXPECT_EQ(checkbmp(dir.file("missing.bmp").c_str(), pic.get()), 0);
    EXPECT_EQ(pic_last_status(), PicStatus::open_failed);
    const std::string cut = dir.file("cut.bmp");
    tt::write_file(cut, cut_to(file(5, 3, 8, {}), 30));
    std::strcpy(pic->description, "before");
    EXPECT_EQ(checkbmp(cut.c_str(), pic.get()), 0);
    EXPECT_EQ(pic_last_status(), PicStatus::short_header);
    EXPECT_STREQ(pic->description, "before");
}

TEST(BmpRead, UnpaddedRowsReadInPlaceAcrossBlocks) {
    // Rows without padding are read straight into the picture a block at a
    // time (about 256 KiB: 21 rows of a 4096-pixel 24-bit picture, 64 of an
    // 8-bit one) and put in order there. Heights give odd and even blocks;
    // a cut file leaves the rows it lacks zero.
    struct Case {
        int bits, width, height;
        bool top_down;
        size_t cut; // stored bytes kept; 0: all
    };
    // A 24-bit row is 4096 x 3 = 12288 bytes; 21 rows make 258048 bytes and a 22nd would pass
    // 262144. Height 50 splits into blocks of 21, 21 and 8 rows, 43 ends with a block of one row
    // and 44 with two. Height 150 at 8 bits gives 64, 64 and 22. The cut at 300000 keeps 24 rows
    // and part of the next, while 12288 * 30 ends exactly at a row.
    const Case cases[] = {{24, 4096, 50, false, 0},         {24, 4096, 50, true, 0},
                          {8, 4096, 150, false, 0},         {8, 4096, 150, true, 0},
                          {24, 4096, 43, false, 300000},    {8, 4096, 150, false, 300001},
                          {24, 4096, 44, true, 12288 * 30}, {24, 8, 3, false, 0}};
    for (const Case &c : cases) {
        const size_t row = size_t(c.width) * size_t(c.bits / 8);
        tt::Bytes data(row * size_t(c.height));
        // The wide rows are multiples of 256 bytes long, so i * 7 by itself would repeat in each
        // row and a misplaced row would pass. Adding 13 a row keeps up to 256 of them distinct.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + i / row * 13);
        BmpFile f = file(c.width, c.top_down ? -c.height : c.height, c.bits, data);
        tt::Bytes bytes = bmpfix::bmp_bytes(f);
        const size_t header = bytes.size() - data.size();
        if (c.cut != 0) bytes.resize(header + c.cut);
        tt::Pic pic;
        const std::string name = std::to_string(c.bits) + "-bit " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + (c.top_down ? " top-down" : "") +
                                 (c.cut != 0 ? " cut" : "");
        ASSERT_EQ(read_bmp(bytes, pic.get()), PicStatus::ok) << name;
        const tt::Bytes have = tt::pixel_bytes(pic.get());
        ASSERT_EQ(have.size(), data.size()) << name;
        for (int y = 0; y < c.height; ++y) {
            const size_t stored = size_t(c.top_down ? y : c.height - 1 - y);
            for (size_t i = 0; i < row; ++i) {
                // The byte of this picture position in the stored row.
                const size_t from = c.bits == 24 ? i - i % 3 + (2 - i % 3) : i;
                // An offset into the stored data, on the same scale as c.cut. In a 24-bit row,
                // picture bytes 0, 1, 2 come from stored bytes 2, 1, 0, and byte 3 from byte 5.
                const size_t at = stored * row + from;
                const uint8_t want = c.cut != 0 && at >= c.cut ? 0 : data[at];
                ASSERT_EQ(have[size_t(y) * row + i], want)
                    << name << ": row " << y << " byte " << i;
            }
        }
    }
}

TEST(BmpRows, SwapBgrAnyWidthAndInPlace) {
    for (int width = 0; width <= 70; ++width) {
        SCOPED_TRACE(width);
        // The eight bytes after the last pixel must come back unchanged, which catches a swap that
        // works in wide steps and writes past the row.
        tt::Bytes from(size_t(width) * 3 + 8);
        for (size_t i = 0; i < from.size(); ++i)
            from[i] = uint8_t(i * 29 + 3);
        tt::Bytes want = from;
        for (size_t x = 0; x < size_t(width); ++x)
            std::swap(want[3 * x], want[3 * x + 2]);
        tt::Bytes to = from;
        bmp_swap_bgr(from.data(), to.data(), width);
        EXPECT_EQ(to, want);
        // Source and destination may be the same row, so a pixel has to be read before its place
        // is overwritten.
        bmp_swap_bgr(from.data(), from.data(), width);
        EXPECT_EQ(from, want);
    }
}
