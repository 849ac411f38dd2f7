// Colour operations in row bands: the same bytes with 1, 2, 3 and 7 threads.
#include "colour/colour.h"
#include "support/bands.h"

#include <gtest/gtest.h>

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
}

} // namespace
