// Helpers shared by the colour suites: small pictures and a random source.
#pragma once

#include "support/test_support.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace ct {

// A 24-bit picture of one colour.
inline void make_flat(PicRecord *pic, int width, int height, int r, int g, int b) {
    tt::make_picture(pic, width, height, 24, tt::flat_pixels(width, height, r, g, b));
}

// xorshift32, for reproducible random pictures and palettes.
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
};

} // namespace ct
