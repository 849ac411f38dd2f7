// Filters in row bands: the same bytes with 1, 2, 3 and 7 threads.
#include "filters/effect_labels.h"
#include "filters/filters.h"
#include "support/bands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands sharpen, each effect number and one tone adjustment to a shared check that the thread
// count does not change the resulting bytes.
TEST(FilterBands, SameBytesWithAnyThreadCount) {
    // Positive amounts sharpen and negative ones blur, with different border rows left alone, so
    // both signs are needed.
    for (const double amount : {0.7, 3.0, 9.0, -0.5, -2.0, -9.0})
        bt::expect_band_identity(
            "sharpen " + std::to_string(amount),
            [amount](PicRecord *p) { return pic_sharpen(p, amount); }, 24);
    for (int effect = 0; effect < effect_count; ++effect)
        bt::expect_band_identity(
            "effect " + std::to_string(effect),
            [effect](PicRecord *p) { return pic_effect(p, effect); }, 24);
    bt::expect_band_identity(
        "adjust", [](PicRecord *p) { return pic_adjust(p, 10, -20, 30, 5, 40, 10, 240); }, 24);
}

} // namespace
