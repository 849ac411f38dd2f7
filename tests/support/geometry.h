// Helpers for the geometry suites: case-name text, a pixel reader that
// works for every in-memory depth, and the check of a refusal.
#pragma once

#include "core/alloc.h"
#include "support/test_support.h"
#include "tivra1.h"

#include <gtest/gtest.h>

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

// Runs `call` on a size x size picture of `bits` bits with allocation
// `fail_at` failing (0: none) and checks that its refusal left the record as
// it was and reported no progress; returns what the call returned.
template <typename Call>
PicResult refused(const std::string &name, int size, int bits, long fail_at, const Call &call) {
    tt::Pic pic;
    tt::make_picture(pic.get(), size, size, bits);
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    const tt::Snapshot before = tt::snapshot(pic.get());
    pic_fail_alloc_at(fail_at);
    const PicResult result = call(pic.get());
    pic_fail_alloc_at(0);
    EXPECT_TRUE(tt::unchanged(pic.get(), before)) << name;
    EXPECT_TRUE(tt::progress_calls().empty()) << name;
    return result;
}

} // namespace gt
