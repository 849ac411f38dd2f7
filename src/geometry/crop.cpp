// Pic_Crop: keep the rectangle (x, y, w, h) of the picture.
//
// In 1-bit pictures copying starts at the byte holding column x and whole
// bytes are copied, so the rectangle is taken from the byte boundary at or
// left of x: the result holds source columns 8 * (x / 8) onwards. Callers
// that crop 1-bit pictures at other columns rely on this.
#include "geometry/geometry_internal.h"

#include "core/export_guard.h"
#include "core/record.h"
#include "core/status.h"
#include "geometry/geometry.h"

#include <cstring>

PicResult pic_crop(PicRecord *pic, int x, int y, int w, int h) {
    if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t{x} + w > pic->width ||
        int64_t{y} + h > pic->height)
        return PicStatus::bad_argument;
    if (PicResult s = geo_check_source(pic, {1, 4, 8, 24}); !s.ok()) return s;
    const size_t src_row = static_cast<size_t>(pic_row_bytes(pic->bits, pic->width));
    const size_t new_row = static_cast<size_t>(pic_row_bytes(pic->bits, w));
    const size_t first_column = pic_crop_column(pic->bits, x);
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(h, static_cast<int64_t>(new_row), 0); !s.ok()) return s;
    unsigned char *dst = buffer.get();

    const unsigned char *in = pic->pixels + static_cast<size_t>(y) * src_row + first_column;
    unsigned char *out = dst;
    for (int i = 0; i < h; ++i) {
        std::memcpy(out, in, new_row);
        pic_progress(pic, i, h);
        in += src_row;
        out += new_row;
    }
    geo_install(pic, buffer, w, h);
    return PicStatus::ok;
}

void Pic_Crop(PicRecord *pic, int x, int y, int w, int h) noexcept {
    pic_export_void([&]() -> PicResult {
        if (pic == nullptr) return PicStatus::bad_argument;
        pic_hold_picture(pic);
        return pic_crop(pic, x, y, w, h);
    });
}

bool pic_crop_exact(int bits, int x) { return bits != 1 || x % 8 == 0; }

bool pic_crop_rows_ready(const PicRecord *pic, int x, int y, int w, int h, int64_t also_held) {
    if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t{x} + w > pic->width ||
        int64_t{y} + h > pic->height)
        return false;
    if (pic->bits != 1 && pic->bits != 4 && pic->bits != 8 && pic->bits != 24) return false;
    int64_t picture = 0;
    if (!pic_picture_bytes(pic, &picture).ok()) return false;
    const int64_t row = pic_row_bytes(pic->bits, w);
    int64_t held = 0;
    if (!pic_buffer_bytes(h, row, also_held, &held).ok()) return false;
    return geo_room_for(held, row);
}

size_t pic_crop_column(int bits, int x) {
    return bits == 1 ? static_cast<size_t>(x) / 8 : static_cast<size_t>(pic_row_bytes(bits, x));
}
