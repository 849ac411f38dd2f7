// Helpers shared by the geometry operations: checking a record before use,
// planning a new buffer, installing it, and the resize coordinate rule.
#pragma once

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/status.h"
#include "tivra1.h"

#include <initializer_list>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Sample positions and canvas sizes are a product and a sum rounded one at a
// time; a fused multiply-add could move a truncation across an integer.
// GCC keeps them apart in ISO mode; clang needs telling.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

// Bytes per pixel of a one-byte-or-more layout: 3 for 24-bit pictures, 1 for
// 4- and 8-bit palette pictures, 0 for anything else (1-bit included).
int geo_pixel_bytes(int bits);

// pic_check with the accepted depths, then the picture's own byte count
// checked against the limit.
PicResult geo_check_source(const PicRecord *pic, std::initializer_list<int> accepted);

// The checks of geo_check_source but the picture's presence: for results
// made row by row from rows still in a file.
bool geo_shape_ok(const PicRecord *pic, std::initializer_list<int> accepted);
// True when the call's budget could hold `held` bytes more (what the
// operation itself would hold) and a writer's work areas for rows of
// `row_bytes`: a result made row by row is made only then.
bool geo_room_for(int64_t held, int64_t row_bytes);
// Frees the old buffer and installs the new one with its size.
void geo_install(PicRecord *pic, PicBuffer &pixels, int width, int height);

// Scale factor of one direction: old size / new size, in double precision.
inline double geo_scale(int old_size, int new_size) {
    return static_cast<double>(old_size) / static_cast<double>(new_size);
}

// The resize coordinate rule: destination position p takes source position
// trunc(p x scale + 0.5), product and sum in double precision. Positions the
// rule places outside 0..size-1 take the nearest edge.
inline int64_t geo_source_pos(int64_t p, double scale, int64_t size) {
    const double at = static_cast<double>(p) * scale + 0.5;
    if (!(at >= 0.0)) return 0; // also catches NaN
    if (at >= static_cast<double>(size)) return size - 1;
    // Clamped again after the conversion: where the compiler keeps `at` wider
    // than a double, the value tested and the value converted may differ.
    const int64_t pos = static_cast<int64_t>(at); // truncates toward zero
    return pos < size ? pos : size - 1;
}

// The rows of `band` of a nearest-sample resize to `new_height` rows of
// `dst_row` bytes in `dst`: `make_row(in, out)` makes a row from the source
// row the rule picks (source rows `src_row` bytes apart); a row whose source
// row is the one above's is a copy of it. Reports progress as a band does.
template <typename MakeRow>
void geo_nearest_rows(const PicRecord *pic, const PicBand &band, int new_height, unsigned char *dst,
                      size_t dst_row, size_t src_row, const MakeRow &make_row) {
    const double vscale = geo_scale(pic->height, new_height);
    int64_t last_sy = -1;
    for (int y = band.begin; y < band.end; ++y) {
        pic_band_progress(pic, band, y, new_height);
        unsigned char *out = dst + static_cast<size_t>(y) * dst_row;
        const int64_t sy = geo_source_pos(y, vscale, pic->height);
        if (sy == last_sy) {
            std::memcpy(out, out - dst_row, dst_row);
            continue;
        }
        last_sy = sy;
        make_row(pic->pixels + static_cast<size_t>(sy) * src_row, out);
    }
}

// Checks a resize request: new sizes of at least 1 and a usable source.
PicResult geo_resize_check(const PicRecord *pic, int new_width, int new_height,
                           std::initializer_list<int> accepted);

// Source column of every destination column -extra .. new_width - 1 + extra
// by the coordinate rule, times `step` (bytes per pixel, or 1 for a plain
// column number), as size_t entries in `table`. Entry 0 is position -extra.
PicResult geo_column_table(PicBuffer *table, int new_width, int extra, double scale, int width,
                           int step);
