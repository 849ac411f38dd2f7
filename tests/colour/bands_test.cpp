// Colour operations in row bands: the same bytes with 1, 2, 3 and 7 threads.
#include "colour/colour.h"
#include "support/bands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BandCase {
    const char *name;
    int bits;
    bt::Operation op;
};

TEST(ColourBands, SameBytesWithAnyThreadCount) {
    const BandCase cases[] = {
        {"dither", 24, pic_dither},         {"grey rgb", 24, pic_to_grey},
        {"grey 8", 8, pic_to_grey},         {"grey 4", 4, pic_to_grey},
        {"quantise rgb", 24, pic_quantise}, {"quantise 8", 8, pic_quantise},
        {"quantise 4", 4, pic_quantise},    {"quantise 1", 1, pic_quantise},
    };
    for (const BandCase &c : cases)
        bt::expect_band_identity(c.name, c.op, c.bits);

    // Remap onto 40 entries of a random palette, and onto the record's own.
    const tt::Bytes palette = bt::random_bytes(256 * 3, 99, false);
    for (const int bits : {24, 8, 1})
        bt::expect_band_identity(
            "remap " + std::to_string(bits),
            [&](PicRecord *p) { return pic_remap(p, palette.data(), 40); }, bits);
    bt::expect_band_identity(
        "remap onto its own palette", [](PicRecord *p) { return pic_remap(p, nullptr, 256); }, 24);
}

} // namespace
