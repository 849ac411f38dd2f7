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

// Source rows [band.begin, band.end) land in destination columns of their
// own, so bands never write the same byte.
template <int Bpp>
void rotate_quarter(const PicRecord *pic, unsigned char *dst, const PicBand &band) {
    const int width = pic->width, height = pic->height;
    const size_t src_row = static_cast<size_t>(width) * Bpp;
    const size_t dst_row = static_cast<size_t>(height) * Bpp;
    // One spare byte after each: the four-byte moves of 3-byte pixels.
    unsigned char block[tile * tile * Bpp + 1];
    unsigned char turned[tile * Bpp + 1];
    block[tile * tile * Bpp] = 0;
    for (int i0 = band.begin; i0 < band.end; i0 += tile) {
        const int i1 = band.end - i0 < tile ? band.end : i0 + tile;
        for (int i = i0; i < i1 && band.lead(); ++i)
            pic_progress(pic, i, band.whole() ? height : band.end);
        const size_t rows = static_cast<size_t>(i1 - i0);
        for (int j0 = 0; j0 < width; j0 += tile) {
            const size_t cols = static_cast<size_t>(width - j0 < tile ? width - j0 : tile);
            const size_t run = cols * Bpp;
            const unsigned char *in =
                pic->pixels + static_cast<size_t>(i0) * src_row + static_cast<size_t>(j0) * Bpp;
            for (size_t r = 0; r < rows; ++r)
                std::memcpy(block + r * run, in + r * src_row, run);
            // Source row i0 + r lands at column height - 1 - (i0 + r): each
            // tile column fills a destination run right to left.
            for (size_t c = 0; c < cols; ++c) {
                unsigned char *out = dst + (static_cast<size_t>(j0) + c) * dst_row +
                                     static_cast<size_t>(height - i1) * Bpp;
                const unsigned char *col = block + c * Bpp;
                if constexpr (Bpp == 3) {
                    // The run is built in `turned` with four-byte moves, left
                    // to right, each one's fourth byte overwritten by the next
                    // (the last lands in the spare byte), then copied out.
                    for (size_t r = rows; r-- > 0;) {
                        uint32_t pixel;
                        std::memcpy(&pixel, col + r * run, 4);
                        std::memcpy(turned + (rows - 1 - r) * 3, &pixel, 4);
                    }
                    std::memcpy(out, turned, rows * 3);
                } else {
                    for (size_t r = 0; r < rows; ++r)
                        out[rows - 1 - r] = col[r * run];
                }
            }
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

void Pic_Rotate(PicRecord *pic) noexcept {
    pic_export_void([&]() -> PicResult {
        if (pic == nullptr) return PicStatus::bad_argument;
        pic_hold_picture(pic);
        return pic_rotate_quarter(pic);
    });
}
