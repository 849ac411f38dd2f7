// pic_resize_mono: nearest-sample resize of a 1-bit picture, repacking the
// chosen pixels eight to a byte, most significant bit first. Each destination
// row starts on a fresh byte; the unused low bits of its last byte are 0.
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

#include <cstring>

PicResult pic_resize_mono(PicRecord *pic, int new_width, int new_height) {
    if (pic == nullptr) return PicStatus::bad_argument;
    if (pic->bits != 1) return {PicStatus::unsupported_depth, pic->bits};
    if (PicResult s = geo_resize_check(pic, new_width, new_height, {1}); !s.ok()) return s;
    const size_t src_row = static_cast<size_t>(pic_row_bytes(1, pic->width));
    const size_t dst_row = static_cast<size_t>(pic_row_bytes(1, new_width));
    PicBuffer buffer, cols_block;
    if (PicResult s = buffer.allocate(new_height, static_cast<int64_t>(dst_row), 0); !s.ok())
        return s;
    if (PicResult s = geo_column_table(&cols_block, new_width, 0, geo_scale(pic->width, new_width),
                                       pic->width, 1);
        !s.ok())
        return s;
    unsigned char *dst = buffer.get();
    const size_t *cols = cols_block.as<size_t>();

    const size_t width = static_cast<size_t>(new_width);
    // One band: the whole picture on the calling thread.
    const PicBand whole{0, new_height, 0, 1};
    geo_nearest_rows(pic, whole, new_height, dst, dst_row, src_row,
                     [&](const unsigned char *in, unsigned char *out) {
                         for (size_t x0 = 0; x0 < width; x0 += 8) {
                             const size_t n = width - x0 < 8 ? width - x0 : 8;
                             unsigned acc = 0;
                             for (size_t k = 0; k < n; ++k) {
                                 const size_t sx = cols[x0 + k];
                                 acc = (acc << 1) | ((in[sx >> 3] >> (7 - (sx & 7))) & 1u);
                             }
                             *out++ = static_cast<unsigned char>(acc << (8 - n));
                         }
                     });
    geo_install(pic, buffer, new_width, new_height);
    return PicStatus::ok;
}
