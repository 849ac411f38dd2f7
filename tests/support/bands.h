// Row bands: an operation run with one thread and with several over the
// same pictures gives the same record and the same bytes.
#pragma once

#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>

namespace bt {

using Operation = std::function<PicResult(PicRecord *pic)>;

// Odd sizes, heights below the thread counts and single rows among them.
struct Size {
    int width, height;
};
inline constexpr Size band_sizes[] = {{1, 1}, {37, 1},  {301, 2}, {129, 3},
                                      {6, 5}, {257, 6}, {61, 97}, {333, 41}};
inline constexpr int band_threads[] = {2, 3, 7};

// Random bytes; with `few` set, four values per channel, so that palette
// pictures and colour counts at or under 256 are met too.
inline tt::Bytes random_bytes(size_t n, unsigned seed, bool few) {
    std::mt19937 gen(seed);
    tt::Bytes bytes(n);
    for (uint8_t &b : bytes) {
        const auto v = static_cast<uint8_t>(gen());
        b = few ? static_cast<uint8_t>(v & 0xC0) : v;
    }
    return bytes;
}

struct Outcome {
    PicStatus status;
    int width, height, bits, colours;
    tt::Bytes pixels;
    tt::Bytes palette;
};

// The operation over a fresh picture, the call's threads set to `threads`
// and every band given work however small.
inline Outcome run_banded(const Operation &op, Size size, int bits, unsigned seed, bool few,
                          int threads) {
    tt::Pic pic;
    const int64_t row = pic_row_bytes(bits, size.width);
    tt::Bytes bytes = random_bytes(static_cast<size_t>(row * size.height), seed, few);
    if (bits == 4)
        for (uint8_t &b : bytes)
            b = static_cast<uint8_t>(b >> 4);
    tt::make_picture(pic.get(), size.width, size.height, bits, bytes);
    pic_set_thread_count(threads);
    pic_set_band_min_work(1);
    const PicResult result = op(pic.get());
    pic_set_thread_count(0);
    pic_set_band_min_work(0);
    Outcome out{result.status, pic->width, pic->height, pic->bits, pic->colours, {}, {}};
    if (result.ok() && pic->pixels != nullptr) out.pixels = tt::pixel_bytes(pic.get());
    const auto *palette = reinterpret_cast<const uint8_t *>(pic->palette);
    out.palette.assign(palette, palette + sizeof pic->palette);
    return out;
}

// Runs `op` on every band size with 1 thread and with 2, 3 and 7, on random
// and few-colour pictures of `bits` bits, and expects the same outcome.
// `sizes` replaces the odd sizes for paths only large pictures take.
inline void expect_band_identity(const std::string &name, const Operation &op, int bits,
                                 std::span<const Size> sizes = band_sizes) {
    unsigned seed = 1;
    for (const Size size : sizes) {
        for (const bool few : {false, true}) {
            ++seed;
            const Outcome one = run_banded(op, size, bits, seed, few, 1);
            for (const int threads : band_threads) {
                const Outcome many = run_banded(op, size, bits, seed, few, threads);
                const std::string where = name + " " + std::to_string(size.width) + "x" +
                                          std::to_string(size.height) + (few ? " few" : "") + ", " +
                                          std::to_string(threads) + " threads";
                EXPECT_EQ(many.status, one.status) << where;
                EXPECT_EQ(many.width, one.width) << where;
                EXPECT_EQ(many.height, one.height) << where;
                EXPECT_EQ(many.bits, one.bits) << where;
                EXPECT_EQ(many.colours, one.colours) << where;
                EXPECT_TRUE(many.pixels == one.pixels) << where << ": pixel bytes differ";
                EXPECT_TRUE(many.palette == one.palette) << where << ": palettes differ";
            }
        }
    }
}

} // namespace bt
