// Pic_Crop: keep the rectangle (x, y, w, h) of the picture.
//
// In 1-bit pictures copying starts at the byte holding column x and whole
// bytes are copied, so the rectangle is taken from the byte boundary at or
// left of x: the result holds source columns 8 * (x / 8) onwards. Callers
// that crop 1-bit pictures at other columns rely on this.
#include "geometry/geometry_internal.h"

#include "core/record.h"
#include "core/status.h"

#include <cstring>

void Pic_Crop(PicRecord *pic, int x, int y, int w, int h) noexcept {
    if (pic == nullptr) return;
    if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t{x} + w > pic->width ||
        int64_t{y} + h > pic->height) {
        pic_set_status(PicStatus::bad_argument);
        return;
    }
    if (!geo_check_source(pic)) return;
    const size_t src_row = static_cast<size_t>(pic_row_bytes(pic->bits, pic->width));
    const size_t new_row = static_cast<size_t>(pic_row_bytes(pic->bits, w));
    const size_t first_column = pic->bits == 1 ? static_cast<size_t>(x) / 8
                                               : static_cast<size_t>(pic_row_bytes(pic->bits, x));
    unsigned char *dst = geo_new_buffer(h, static_cast<int64_t>(new_row));
    if (dst == nullptr) return;

    const unsigned char *in = pic->pixels + static_cast<size_t>(y) * src_row + first_column;
    unsigned char *out = dst;
    for (int i = 0; i < h; ++i) {
        std::memcpy(out, in, new_row);
        pic_progress(pic, i, h);
        in += src_row;
        out += new_row;
    }
    geo_install(pic, dst, w, h);
}

bool pic_crop_exact(int bits, int x) { return bits != 1 || x % 8 == 0; }
