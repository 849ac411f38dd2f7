// 64-bit pixel data: four 16-bit channels per pixel, B, G, R, A, each a
// signed fixed-point number with 13 fraction bits (8192 is 1.0) in linear
// light. The picture becomes 24-bit sRGB; alpha is dropped, as the fourth
// byte of 32-bit pixels is.
//
// Each channel value v is clamped to 0..8192 and taken as L = v / 8192,
// then encoded with the sRGB transfer function
//
//     S = 12.92 L                     for L <= 0.0031308
//     S = 1.055 L^(1/2.4) - 0.055     otherwise
//
// and stored as the byte floor(255 S + 0.5), rounded to nearest. Over the
// 8193 inputs 255 S never lies nearer than 3e-5 to a rounding tie, so any
// pow() good to far less than that gives the same table.
#include "bmp/bmp_internal.h"

#include <array>
#include <cmath>

namespace {

constexpr int one = 8192; // 1.0 in the stored fixed point

using SrgbTable = std::array<unsigned char, one + 1>;

SrgbTable make_srgb_table() {
    SrgbTable table{};
    for (int v = 0; v <= one; ++v) {
        const double linear = double(v) / one;
        const double s =
            linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
        table[size_t(v)] = static_cast<unsigned char>(std::floor(255.0 * s + 0.5));
    }
    return table;
}

// Built once, on the first 64-bit read (thread-safe initialisation).
const SrgbTable &srgb_table() {
    static const SrgbTable table = make_srgb_table();
    return table;
}

} // namespace

void bmp_wide_to_rgb(const unsigned char *stored, unsigned char *row, int width) {
    const SrgbTable &table = srgb_table();
    for (size_t x = 0; x < size_t(width); ++x) {
        const unsigned char *p = stored + 8 * x;
        for (int c = 0; c < 3; ++c) {
            // Channel c of the stored B, G, R goes to byte 2 - c of R, G, B.
            const int v = static_cast<int16_t>(uint16_t(p[2 * c] | p[2 * c + 1] << 8));
            row[3 * x + size_t(2 - c)] = table[size_t(v < 0 ? 0 : v > one ? one : v)];
        }
    }
}
