#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "support/colour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<uint8_t> palette_of(std::initializer_list<int> values) {
    std::vector<uint8_t> p(768, 0);
    size_t i = 0;
    for (int v : values)
        p[i++] = static_cast<uint8_t>(v);
    return p;
}

} // namespace

TEST(Remap, WorkedExamples) {
    struct Case {
        const char *name;
        std::vector<uint8_t> palette;
        int count;
        int r, g, b;
        int want;
    };
    const Case cases[] = {
        {"nearest", palette_of({0, 0, 0, 10, 10, 10, 200, 0, 0}), 3, 190, 5, 5, 2},
        {"tie: lower index", palette_of({0, 0, 0, 10, 10, 10}), 2, 5, 5, 5, 0},
        {"tie, other order", palette_of({10, 10, 10, 0, 0, 0}), 2, 5, 5, 5, 0},
        {"nothing under 100,000", palette_of({0, 0, 0, 10, 10, 10}), 2, 255, 255, 255, 0},
        {"beyond count ignored", palette_of({0, 0, 0, 10, 10, 10, 255, 255, 255}), 2, 255, 255, 255,
         0},
        {"count 0", palette_of({0, 0, 0, 10, 10, 10}), 0, 10, 10, 10, 0},
        // Sorted on red, the walk meets entry 1 first; entry 0 lies exactly
        // as far away on red alone and must still be looked at.
        {"tie at the edge of the walk",
         palette_of({90, 100, 100, 110, 100, 100, 0, 100, 100, 255, 100, 100}), 4, 100, 100, 100,
         0},
        // Entry 1 is within 147 of every colour of the 8 x 8 x 8 cell at
        // the origin; entry 0 is exactly 147 from its far corner and ties.
        {"tie at the edge of a cell", palette_of({14, 14, 14, 0, 0, 0}), 2, 7, 7, 7, 0},
        {"exact match", palette_of({0, 0, 0, 10, 10, 10, 50, 60, 70}), 256, 50, 60, 70, 2},
    };
    for (const Case &c : cases) {
        tt::Pic pic;
        ct::make_flat(pic.get(), 3, 2, c.r, c.g, c.b);
        EXPECT_EQ(pic_remap(pic.get(), c.palette.data(), c.count), PicStatus::ok);
        ASSERT_EQ(pic->bits, 8) << c.name;
        EXPECT_EQ(pic->colours, 256) << c.name;
        EXPECT_EQ(std::memcmp(pic->palette, c.palette.data(), 768), 0) << c.name;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(pic->pixels[i], c.want)
                << c.name << ": have " << int{pic->pixels[i]} << ", want " << c.want;
        EXPECT_EQ(pal_nearest(pic.get(), c.r, c.g, c.b, c.count), c.want) << c.name;
    }
}

TEST(Remap, NullPaletteSearchesTheRecordsOwn) {
    tt::Pic pic;
    ct::make_flat(pic.get(), 2, 2, 40, 215, 80);
    std::memset(pic->palette, 0, sizeof pic->palette);
    pic->palette[40][0] = 40, pic->palette[40][1] = 215, pic->palette[40][2] = 80;
    unsigned char before[256][3];
    std::memcpy(before, pic->palette, sizeof before);
    int dummy = 0;
    pic->scratch = &dummy;
    EXPECT_EQ(pic_remap(pic.get(), nullptr, 256), PicStatus::ok);
    EXPECT_EQ(tt::pixel_bytes(pic.get()), tt::Bytes(4, 40));
    EXPECT_EQ(std::memcmp(before, pic->palette, sizeof before), 0);
    EXPECT_EQ(pic->scratch, nullptr);
}

TEST(Remap, ProgressPerPixelAfterFifteenPercent) {
    tt::Pic pic;
    ct::make_flat(pic.get(), 3, 2, 1, 2, 3);
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    EXPECT_EQ(pic_remap(pic.get(), nullptr, 256), PicStatus::ok);
    EXPECT_EQ(tt::progress_calls(),
              (tt::Calls{{15, 100}, {0, 18}, {3, 18}, {6, 18}, {9, 18}, {12, 18}, {15, 18}}));
}

TEST(Remap, AnswersEqualThePlainSearch) {
    // Pictures that repeat a few hundred colours among random ones, so that
    // the cache both hits and evicts; white with white as the last entry
    // exercises the one answer the cache never keeps. Coarse palettes with
    // repeated entries make many ties; spread ones leave colours with
    // nothing under the starting distance.
    struct Palette {
        const char *name;
        uint8_t (*entry)(ct::Random &, int index, int channel);
    };
    const Palette palettes[] = {
        {"random", [](ct::Random &r, int, int) { return r.byte(); }},
        {"coarse, repeated",
         [](ct::Random &r, int, int) { return static_cast<uint8_t>((r.next() % 5) * 60); }},
        {"one channel", [](ct::Random &r, int, int c) { return c == 1 ? r.byte() : uint8_t{128}; }},
        {"sparse", [](ct::Random &r, int i,
                      int) { return static_cast<uint8_t>(i < 4 ? r.byte() & 0xC0 : 0); }},
        // Every entry the same: every cell keeps all of them, which uses up
        // the answer tables and leaves later cells to the plain walk.
        {"one colour", [](ct::Random &, int, int) { return uint8_t{90}; }},
        // A tight cluster across cell edges near mid-grey, where many of the
        // common colours lie: long lists and answer tables.
        {"cluster",
         [](ct::Random &r, int, int) { return static_cast<uint8_t>(124 + r.next() % 9); }},
    };
    ct::Random random{2024};
    std::vector<uint32_t> common(300);
    for (uint32_t &c : common)
        c = random.next() & 0xFFFFFF;
    common[0] = 0xFFFFFF;
    for (size_t i = 1; i < 100; ++i) {
        const uint32_t n = random.next();
        common[i] = (116 + n % 24) << 16 | (116 + (n >> 8) % 24) << 8 | (116 + (n >> 16) % 24);
    }
    for (const Palette &p : palettes)
        for (int count : {256, 17, 1}) {
            const int width = 301, height = 57;
            tt::Bytes px;
            for (int i = 0; i < width * height; ++i) {
                const uint32_t c = (random.next() & 3) ? common[random.next() % common.size()]
                                                       : (random.next() & 0xFFFFFF);
                px.insert(px.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c)});
            }
            std::vector<uint8_t> palette(768);
            for (int i = 0; i < 768; ++i)
                palette[static_cast<size_t>(i)] = p.entry(random, i / 3, i % 3);
            palette[765] = palette[766] = palette[767] = 255;
            tt::Pic pic;
            tt::make_picture(pic.get(), width, height, 24, px);
            EXPECT_EQ(pic_remap(pic.get(), palette.data(), count), PicStatus::ok);
            ASSERT_EQ(pic->bits, 8);
            for (int i = 0; i < width * height; ++i) {
                const size_t o = static_cast<size_t>(i) * 3;
                const int want = pal_nearest(pic.get(), px[o], px[o + 1], px[o + 2], count);
                ASSERT_EQ(pic->pixels[i], want)
                    << p.name << ", count " << count << ", pixel " << i << ": have "
                    << int{pic->pixels[i]} << ", want " << want;
            }
        }
}

TEST(Remap, PalettePicturesAreExpandedThroughTheirOwnPalette) {
    std::vector<uint8_t> target(768);
    ct::Random random{5};
    for (uint8_t &b : target)
        b = random.byte();
    for (int bits : {1, 4, 8}) {
        tt::Pic indexed, rgb;
        tt::make_picture(indexed.get(), 19, 6, bits);
        tt::make_picture(rgb.get(), 19, 6, bits);
        EXPECT_EQ(pic_expand_any(rgb.get()), PicStatus::ok);
        EXPECT_EQ(pic_remap(indexed.get(), target.data(), 256), PicStatus::ok);
        EXPECT_EQ(pic_remap(rgb.get(), target.data(), 256), PicStatus::ok);
        ASSERT_EQ(indexed->bits, 8) << bits;
        EXPECT_EQ(tt::pixel_bytes(indexed.get()), tt::pixel_bytes(rgb.get())) << bits;
    }
}

TEST(Remap, PackedPalettesAnswerAsThePlainSearch) {
    // Palettes whose entries crowd into a small part of the colour space,
    // where the cell lists are long and entries are left off for being
    // beaten everywhere in a cell: seen from far away (noise) and from near
    // (colours within 3 of an entry). The blocks straddle cell and block
    // edges; mirrored pairs make exact ties between an entry and one of a
    // higher index; the sphere makes many entries meet at one colour.
    struct Palette {
        const char *name;
        uint8_t (*entry)(int index, int channel);
    };
    const Palette palettes[] = {
        {"7 x 7 x 6 block",
         [](int i, int c) {
             return static_cast<uint8_t>(125 + (c == 0 ? i % 7 : c == 1 ? i / 7 % 7 : i / 49));
         }},
        {"block in the white corner",
         [](int i, int c) {
             return static_cast<uint8_t>(249 + (c == 0 ? i % 7 : c == 1 ? i / 7 % 7 : i / 49 + 1));
         }},
        // Colours about 316 away from the block (100,000 squared) have no
        // entry near enough and answer 0; the cells across that sphere have
        // some colours that do and some that do not.
        {"block in the black corner",
         [](int i, int c) {
             return static_cast<uint8_t>(c == 0 ? i % 7 : c == 1 ? i / 7 % 7 : i / 49);
         }},
        {"grey line", [](int i, int) { return static_cast<uint8_t>(i); }},
        {"sphere",
         [](int i, int c) {
             const double z = 1 - 2 * (i + 0.5) / 256, r = std::sqrt(1 - z * z), a = 2.39996 * i;
             const double v[3] = {r * std::cos(a), r * std::sin(a), z};
             return static_cast<uint8_t>(std::lround(128 + 20 * v[c]));
         }},
        {"mirrored pairs",
         [](int i, int c) {
             const int red = 100 + (i >> 1) % 16;
             const int v[3] = {i & 1 ? 248 - red : red, 20 + (i >> 5) * 30, 200};
             return static_cast<uint8_t>(v[c]);
         }},
        {"corners, repeated",
         [](int i, int c) {
             constexpr uint8_t ends[4] = {0, 1, 254, 255};
             return ends[(i >> (2 * c)) & 3];
         }},
    };
    ct::Random random{77};
    for (const Palette &p : palettes) {
        std::vector<uint8_t> palette(768);
        for (int i = 0; i < 768; ++i)
            palette[static_cast<size_t>(i)] = p.entry(i / 3, i % 3);
        std::vector<uint32_t> common(300);
        for (uint32_t &c : common)
            c = random.next() & 0xFFFFFF;
        // Noise long enough that the answer cache is left out, then repeated
        // colours long enough that it is taken up again; and colours near
        // the entries.
        const int width = 480, height = 300;
        tt::Bytes noisy, near;
        for (int i = 0; i < width * height; ++i) {
            const uint32_t c =
                i < 64000 ? random.next() & 0xFFFFFF : common[random.next() % common.size()];
            noisy.insert(noisy.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                       static_cast<uint8_t>(c)});
            const size_t e = 3 * (random.next() % 256);
            for (size_t ch = 0; ch < 3; ++ch) {
                const int v = palette[e + ch] + static_cast<int>(random.next() % 7) - 3;
                near.push_back(static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
            }
        }
        for (const tt::Bytes *px : {&noisy, &near})
            for (int count : {256, 37}) {
                tt::Pic pic;
                tt::make_picture(pic.get(), width, height, 24, *px);
                EXPECT_EQ(pic_remap(pic.get(), palette.data(), count), PicStatus::ok);
                ASSERT_EQ(pic->bits, 8);
                for (int i = 0; i < width * height; ++i) {
                    const size_t o = static_cast<size_t>(i) * 3;
                    const int want =
                        pal_nearest(pic.get(), (*px)[o], (*px)[o + 1], (*px)[o + 2], count);
                    ASSERT_EQ(pic->pixels[i], want)
                        << p.name << (px == &noisy ? ", noise" : ", near") << ", count " << count
                        << ", pixel " << i << ": have " << int{pic->pixels[i]} << ", want " << want;
                }
            }
    }
}
