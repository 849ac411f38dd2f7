// Pic_Rotate: a quarter turn clockwise. Source row i becomes destination
// column height - 1 - i, source column j destination row j. 1-bit pictures
// are left as they are.
#include "geometry/geometry_internal.h"

#include "core/record.h"
#include "core/status.h"

namespace {

// Source rows are handled in bands so that each destination row receives a
// run of neighbouring pixels at a time instead of one pixel per pass over
// the whole buffer. Progress is reported per source row before its band is
// copied, so callers see the same (row, height) sequence. Eight rows: with
// row lengths that are multiples of 4 KiB the rows of a band share cache
// sets, and more than eight of them evict one another (measured: 16 and 32
// rows are slower on 4096-pixel rows).
constexpr int band_rows = 8;

template <int Bpp> void rotate_quarter(const PicRecord *pic, unsigned char *dst) {
    const int width = pic->width, height = pic->height;
    const size_t src_row = static_cast<size_t>(width) * Bpp;
    const size_t dst_row = static_cast<size_t>(height) * Bpp;
    for (int i0 = 0; i0 < height; i0 += band_rows) {
        const int i1 = height - i0 < band_rows ? height : i0 + band_rows;
        for (int i = i0; i < i1; ++i)
            pic_progress(pic, i, height);
        const unsigned char *band = pic->pixels + static_cast<size_t>(i0) * src_row;
        const size_t rows = static_cast<size_t>(i1 - i0);
        for (size_t j = 0; j < static_cast<size_t>(width); ++j) {
            // Row i of the band lands at column height - 1 - i: the band fills
            // a run of destination pixels right to left.
            unsigned char *out = dst + j * dst_row + static_cast<size_t>(height - i1) * Bpp;
            const unsigned char *in = band + j * Bpp;
            for (size_t r = 0; r < rows; ++r) {
                const unsigned char *s = in + r * src_row;
                unsigned char *d = out + (rows - 1 - r) * Bpp;
                for (int k = 0; k < Bpp; ++k)
                    d[k] = s[k];
            }
        }
    }
}

} // namespace

void Pic_Rotate(PicRecord *pic) noexcept {
    if (pic == nullptr) return;
    const int bpp = geo_pixel_bytes(pic->bits);
    if (bpp == 0) {
        pic_set_status(PicStatus::unsupported_depth, pic->bits);
        return;
    }
    if (!geo_check_source(pic)) return;
    // Two spare rows' worth after the picture, as the buffer has always had.
    unsigned char *dst = geo_new_buffer(int64_t{pic->height} + 2, int64_t{pic->width} * bpp);
    if (dst == nullptr) return;
    if (bpp == 3)
        rotate_quarter<3>(pic, dst);
    else
        rotate_quarter<1>(pic, dst);
    geo_install(pic, dst, pic->height, pic->width);
}
