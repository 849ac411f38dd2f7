// pic_resize: dispatch by depth and direction, and the nearest-sample method
// for 4-, 8- and 24-bit pictures that do not grow.
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

#include <cstring>

namespace {

template <int Bpp>
void resize_nearest_rows(const PicRecord *pic, unsigned char *dst, const size_t *cols,
                         int new_width, int new_height) {
    const size_t src_row = static_cast<size_t>(pic->width) * Bpp;
    const size_t dst_row = static_cast<size_t>(new_width) * Bpp;
    const double vscale = geo_scale(pic->height, new_height);
    int64_t last_sy = -1;
    for (int y = 0; y < new_height; ++y) {
        pic_progress(pic, y, new_height);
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

void resize_nearest(PicRecord *pic, int new_width, int new_height) {
    const int bpp = geo_pixel_bytes(pic->bits);
    if (bpp == 0) {
        pic_set_status(PicStatus::unsupported_depth, pic->bits);
        return;
    }
    unsigned char *dst = geo_new_buffer(new_height, pic_row_bytes(pic->bits, new_width));
    if (dst == nullptr) return;
    size_t *cols =
        geo_column_table(new_width, 0, geo_scale(pic->width, new_width), pic->width, bpp);
    if (cols == nullptr) {
        pic_free(dst);
        return;
    }
    if (bpp == 3)
        resize_nearest_rows<3>(pic, dst, cols, new_width, new_height);
    else
        resize_nearest_rows<1>(pic, dst, cols, new_width, new_height);
    pic_free(cols);
    geo_install(pic, dst, new_width, new_height);
}

} // namespace

void pic_resize(PicRecord *pic, int new_width, int new_height) {
    if (pic == nullptr) return;
    // Same size: keep the very buffer, for every depth.
    if (new_width == pic->width && new_height == pic->height) {
        pic_set_status(PicStatus::ok);
        return;
    }
    if (pic->bits == 1) {
        pic_resize_mono(pic, new_width, new_height);
        return;
    }
    if (pic->bits == 24 && (new_width > pic->width || new_height > pic->height)) {
        pic_enlarge_rgb(pic, new_width, new_height);
        return;
    }
    if (!geo_resize_check(pic, new_width, new_height)) return;
    resize_nearest(pic, new_width, new_height);
}
