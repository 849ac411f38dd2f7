// Tone and colour adjustment: per-channel brightness in percent, then
// contrast around the middle grey, optionally only for values in a band.
#include "filters/filters.h"

#include "core/parallel.h"
#include "core/record.h"
#include "filters/frame.h"

#include <cstdint>

namespace {

// A value far enough outside 0..255 that any contrast factor other than 0
// still drives the result past the limits in the same direction. Holding the
// brightness result inside +-2^30 keeps the contrast product within 64 bits
// (2^30 x (2^31 + 100) < 2^63) without changing any final byte.
constexpr int64_t adjust_far = int64_t{1} << 30;

// The new value of byte v for one channel. Both divisions truncate toward
// zero, and the brightness result goes into the contrast step unlimited.
unsigned char adjust_value(int64_t v, int64_t percent, int64_t contrast) {
    v = v + v * percent / 100;
    if (contrast != 0) {
        v = v < -adjust_far ? -adjust_far : (v > adjust_far ? adjust_far : v);
        v = (v - 127) * (contrast + 100) / 100 + 127;
    }
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

PicResult pic_adjust(PicRecord *pic, int red, int green, int blue, int all, int contrast, int low,
                     int high) {
    FilterFrame f;
    if (PicResult s = filter_frame(pic, &f); !s.ok()) return s;

    // The result depends only on the byte and its channel, and the band test
    // looks at the byte as it was: one table per channel does the whole step.
    const int percents[3] = {red, green, blue};
    unsigned char table[3][256];
    for (int c = 0; c < 3; ++c) {
        const int64_t percent = int64_t{percents[c]} + all;
        for (int v = 0; v < 256; ++v)
            table[c][v] = (v < low || v > high) ? static_cast<unsigned char>(v)
                                                : adjust_value(v, percent, contrast);
    }

    const unsigned char *r = table[0];
    const unsigned char *g = table[1];
    const unsigned char *b = table[2];
    const int bands = pic_band_count(f.height, static_cast<int64_t>(f.row));
    return pic_parallel_rows(f.height, bands, [&](const PicBand &band) {
        for (int y = band.begin; y < band.end; ++y) {
            pic_band_progress(pic, band, y, f.height);
            unsigned char *p = pic->pixels + static_cast<size_t>(y) * f.row;
            unsigned char *const end = p + f.row;
            for (; p != end; p += 3) {
                p[0] = r[p[0]];
                p[1] = g[p[1]];
                p[2] = b[p[2]];
            }
        }
    });
}
