// Pic_Rotate: a quarter turn clockwise. Source row i becomes destination
// column height - 1 - i, source column j destination row j. 1-bit pictures
// are left as they are.
#include "geometry/geometry_internal.h"

#include "core/export_guard.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"
#include "geometry/geometry.h"

#include <cstdint>
#include <cstring>

namespace {

// The turn goes tile by tile: a tile of up to 64 x 64 source pixels is first
// copied into a small contiguous buffer (its source rows lie 3 x width bytes
// apart, which on 4096-pixel rows maps them all onto the same cache sets),
// then each of its columns is written out as one run of neighbouring
// destination pixels. Every source and destination cache line is then
// moved once, whole. Progress is reported per source row before the band
// of tiles holding it is copied, so callers see the same (row, height)
// sequence as with a row-by-row turn.
constexpr int tile = 64;

// Moves source rows [i0, i1) x columns [j0, j1), a tile at most each way,
// to the destination rows of columns j0 .. j1 - 1, the first at `rows`, each
// `dst_row` bytes long. `block` holds a tile, `turned` a tile row, each with
// one spare byte.
template <int Bpp>
void turn_tile(const PicRecord *pic, PicRowsView src, int i0, int i1, int j0, int j1,
               unsigned char *rows, size_t dst_row, unsigned char *block, unsigned char *turned) {
    const auto count = static_cast<size_t>(i1 - i0);
    const auto cols = static_cast<size_t>(j1 - j0);
    const size_t run = cols * Bpp;
    const unsigned char *in =
        src.base + static_cast<ptrdiff_t>(i0) * src.stride + static_cast<ptrdiff_t>(j0) * Bpp;
    for (size_t r = 0; r < count; ++r)
        std::memcpy(block + r * run, in + static_cast<ptrdiff_t>(r) * src.stride, run);
    // Source row i0 + r lands at column height - 1 - (i0 + r): each tile
    // column fills a destination run right to left.
    const size_t at = static_cast<size_t>(pic->height - i1) * Bpp;
    for (size_t c = 0; c < cols; ++c) {
        unsigned char *out = rows + c * dst_row + at;
        const unsigned char *col = block + c * Bpp;
        if constexpr (Bpp == 3) {
            // The run is built in `turned` with four-byte moves, left to
            // right, each one's fourth byte overwritten by the next (the
            // last lands in the spare byte), then copied out.
            for (size_t r = count; r-- > 0;) {
                uint32_t pixel;
                std::memcpy(&pixel, col + r * run, 4);
                std::memcpy(turned + (count - 1 - r) * 3, &pixel, 4);
            }
            std::memcpy(out, turned, count * 3);
        } else {
            for (size_t r = 0; r < count; ++r)
                out[count - 1 - r] = col[r * run];
        }
    }
}

// Source rows [band.begin, band.end) land in destination columns of their
// own, so bands never write the same byte.
template <int Bpp>
void rotate_quarter(const PicRecord *pic, unsigned char *dst, const PicBand &band) {
    const int width = pic->width, height = pic->height;
    const size_t dst_row = static_cast<size_t>(height) * Bpp;
    unsigned char block[tile * tile * Bpp + 1];
    unsigned char turned[tile * Bpp + 1];
    block[tile * tile * Bpp] = 0;
    for (int i0 = band.begin; i0 < band.end; i0 += tile) {
        const int i1 = band.end - i0 < tile ? band.end : i0 + tile;
        for (int i = i0; i < i1 && band.lead(); ++i)
            pic_band_progress(pic, band, i, height);
        for (int j0 = 0; j0 < width; j0 += tile) {
            const int j1 = width - j0 < tile ? width : j0 + tile;
            turn_tile<Bpp>(pic, pic_rows_view(pic), i0, i1, j0, j1,
                           dst + static_cast<size_t>(j0) * dst_row, dst_row, block, turned);
        }
    }
}

// Destination rows [first, first + count) from every source row, a tile of
// source columns at a time.
template <int Bpp>
void quarter_rows(const PicRecord *pic, PicRowsView src, int first, int count, unsigned char *out) {
    const int height = pic->height;
    const size_t dst_row = static_cast<size_t>(height) * Bpp;
    unsigned char block[tile * tile * Bpp + 1];
    unsigned char turned[tile * Bpp + 1];
    block[tile * tile * Bpp] = 0;
    for (int j0 = first; j0 < first + count; j0 += tile) {
        const int j1 = first + count - j0 < tile ? first + count : j0 + tile;
        unsigned char *rows = out + static_cast<size_t>(j0 - first) * dst_row;
        for (int i0 = 0; i0 < height; i0 += tile) {
            const int i1 = height - i0 < tile ? height : i0 + tile;
            turn_tile<Bpp>(pic, src, i0, i1, j0, j1, rows, dst_row, block, turned);
        }
    }
}

} // namespace

PicResult pic_rotate_quarter(PicRecord *pic) {
    if (PicResult s = geo_check_source(pic, {4, 8, 24}); !s.ok()) return s;
    const int bpp = geo_pixel_bytes(pic->bits);
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(int64_t{pic->height} + 2, int64_t{pic->width} * bpp, 0);
        !s.ok())
        return s;
    const int bands = pic_band_count(pic->height, int64_t{pic->width} * bpp);
    const PicResult done = pic_parallel_rows(pic->height, bands, [&](const PicBand &band) {
        if (bpp == 3)
            rotate_quarter<3>(pic, buffer.get(), band);
        else
            rotate_quarter<1>(pic, buffer.get(), band);
    });
    if (!done.ok()) return done;
    geo_install(pic, buffer, pic->height, pic->width);
    return PicStatus::ok;
}

bool pic_quarter_rows_ready(const PicRecord *pic, int64_t also_held) {
    if (!geo_shape_ok(pic, {4, 8, 24})) return false;
    const int bpp = geo_pixel_bytes(pic->bits);
    int64_t held = 0;
    if (!pic_buffer_bytes(int64_t{pic->height} + 2, int64_t{pic->width} * bpp, also_held, &held)
             .ok())
        return false;
    return geo_room_for(held, int64_t{pic->height} * bpp);
}

void pic_quarter_rows(const PicRecord *pic, PicRowsView source, int64_t first, int64_t count,
                      unsigned char *out) {
    if (geo_pixel_bytes(pic->bits) == 3)
        quarter_rows<3>(pic, source, static_cast<int>(first), static_cast<int>(count), out);
    else
        quarter_rows<1>(pic, source, static_cast<int>(first), static_cast<int>(count), out);
}

void Pic_Rotate(PicRecord *pic) noexcept {
    pic_export_void([&]() -> PicResult {
        if (pic == nullptr) return PicStatus::bad_argument;
        pic_hold_picture(pic);
        return pic_rotate_quarter(pic);
    });
}
