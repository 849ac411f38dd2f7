// Helpers for the geometry suites: case-name text and a pixel reader that
// works for every in-memory depth.
#pragma once

#include "tivra1.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace gt {

// printf-style text for case names.
template <typename... Args> std::string format(const char *pattern, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The pixel at (x, y): the bit of a 1-bit picture, the index of a 4- or
// 8-bit one, 0xRRGGBB of a 24-bit one.
inline uint32_t pixel(const PicRecord *pic, int x, int y) {
    const unsigned char *p = pic->pixels;
    const size_t w = static_cast<size_t>(pic->width);
    const size_t ux = static_cast<size_t>(x), uy = static_cast<size_t>(y);
    switch (pic->bits) {
    case 1: return (p[uy * ((w + 7) / 8) + ux / 8] >> (7 - ux % 8)) & 1u;
    case 24: {
        const unsigned char *s = p + (uy * w + ux) * 3;
        return uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
    }
    default: return p[uy * w + ux];
    }
}

} // namespace gt
