// pic_resize: dispatch by depth and direction, and the nearest-sample method
// for 4-, 8- and 24-bit pictures that do not grow.
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"

#include <cstring>

namespace {

template <int Bpp>
void resize_nearest_rows(const PicRecord *pic, unsigned char *dst, const size_t *cols,
                         int new_width, int new_height, const PicBand &band) {
    const size_t src_row = static_cast<size_t>(pic->width) * Bpp;
    const size_t dst_row = static_cast<size_t>(new_width) * Bpp;
    const double vscale = geo_scale(pic->height, new_height);
    int64_t last_sy = -1;
    for (int y = band.begin; y < band.end; ++y) {
        if (band.lead()) pic_progress(pic, y, band.whole() ? new_height : band.end);
        unsigned char *out = dst + static_cast<size_t>(y) * dst_row;
        const int64_t sy = geo_source_pos(y, vscale, pic->height);
        if (sy == last_sy) {
            // Same source row as the row above: the same bytes.
            std::memcpy(out, out - dst_row, dst_row);
            continue;
        }
        last_sy = sy;
        const unsigned char *in = pic->pixels + static_cast<size_t>(sy) * src_row;
        for (size_t x = 0; x < static_cast<size_t>(new_width); ++x) {
            const unsigned char *s = in + cols[x];
            for (int k = 0; k < Bpp; ++k)
                out[x * Bpp + static_cast<size_t>(k)] = s[k];
        }
    }
}

PicResult resize_nearest(PicRecord *pic, int new_width, int new_height) {
    const int bpp = geo_pixel_bytes(pic->bits);
    if (bpp == 0) return {PicStatus::unsupported_depth, pic->bits};
    PicBuffer buffer, cols_block;
    if (PicResult s = buffer.allocate(new_height, pic_row_bytes(pic->bits, new_width), 0); !s.ok())
        return s;
    if (PicResult s = geo_column_table(&cols_block, new_width, 0, geo_scale(pic->width, new_width),
                                       pic->width, bpp);
        !s.ok())
        return s;
    const size_t *cols = cols_block.as<size_t>();
    unsigned char *dst = buffer.get();
    const int bands = pic_band_count(new_height, pic_row_bytes(pic->bits, new_width));
    const PicResult done = pic_parallel_rows(new_height, bands, [&](const PicBand &band) {
        if (bpp == 3)
            resize_nearest_rows<3>(pic, dst, cols, new_width, new_height, band);
        else
            resize_nearest_rows<1>(pic, dst, cols, new_width, new_height, band);
    });
    if (!done.ok()) return done;
    geo_install(pic, buffer, new_width, new_height);
    return PicStatus::ok;
}

} // namespace

PicResult pic_resize(PicRecord *pic, int new_width, int new_height) {
    if (pic == nullptr) return PicStatus::bad_argument;
    if (new_width == pic->width && new_height == pic->height) return PicStatus::ok;
    if (pic->bits == 1) return pic_resize_mono(pic, new_width, new_height);
    if (pic->bits == 24 && (new_width > pic->width || new_height > pic->height))
        return pic_enlarge_rgb(pic, new_width, new_height);
    if (PicResult s = geo_resize_check(pic, new_width, new_height, {4, 8, 24}); !s.ok()) return s;
    return resize_nearest(pic, new_width, new_height);
}
