// What the filters share: the checked geometry of a 24-bit picture, the
// sampling rule for neighbours addressed by byte offset, and the rounding of
// a filtered value back into a byte.
#pragma once

#include "core/status.h"
#include "tivra1.h"

#include <cstddef>
#include <cstdint>

// Byte geometry of a 24-bit picture, every figure checked against the limits.
struct FilterFrame {
    int width = 0;
    int height = 0;
    size_t row = 0;   // bytes per row, width x 3
    size_t total = 0; // bytes of the whole picture
};

// Fills `frame` for a 24-bit picture with pixels and a usable size and
// returns ok; otherwise returns the reason.
PicResult filter_frame(const PicRecord *pic, FilterFrame *frame);

// The byte `dy` rows and `dx` pixels away from byte `pos`, same channel.
// The filters address their neighbours by byte offset from the centre byte,
// so beside the left and right sides a neighbour lies in the row before or
// after; that is kept. A neighbour that would fall outside the buffer takes
// the picture pixel nearest to where it was meant to be.
inline unsigned char filter_sample(const unsigned char *src, const FilterFrame &f, size_t pos,
                                   int dy, int dx) {
    const int64_t row = static_cast<int64_t>(f.row);
    const int64_t at = static_cast<int64_t>(pos) + dy * row + dx * 3;
    if (at >= 0 && at < static_cast<int64_t>(f.total)) return src[at];
    const int64_t y = static_cast<int64_t>(pos) / row;
    const int64_t x = static_cast<int64_t>(pos) % row / 3;
    const int64_t c = static_cast<int64_t>(pos) % 3;
    int64_t yy = y + dy;
    int64_t xx = x + dx;
    yy = yy < 0 ? 0 : (yy >= f.height ? f.height - 1 : yy);
    xx = xx < 0 ? 0 : (xx >= f.width ? f.width - 1 : xx);
    return src[yy * row + xx * 3 + c];
}

// A filtered value t becomes t + 0.5 truncated toward zero, limited to
// 0..255. Limiting first gives the same byte and keeps the conversion defined.
inline unsigned char filter_round_byte(double t) {
    double x = t + 0.5;
    x = x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x);
    return static_cast<unsigned char>(static_cast<int>(x));
}

inline unsigned char filter_limit_byte(int v) {
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
