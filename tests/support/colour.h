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
    tt::Bytes px;
    for (int i = 0; i < width * height; ++i) {
        px.push_back(static_cast<uint8_t>(r));
        px.push_back(static_cast<uint8_t>(g));
        px.push_back(static_cast<uint8_t>(b));
    }
    tt::make_picture(pic, width, height, 24, px);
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
