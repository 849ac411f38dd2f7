// pic_enlarge_rgb: 24-bit resize when either dimension grows. Each
// destination pixel is the average of five source samples, the centre one
// counted twice and its four diagonal neighbours once:
//     (2 x centre + upper left + upper right + lower left + lower right) / 6
// per channel, truncated. Each neighbour is placed by applying the
// coordinate rule to the shifted destination position (x +- 1, y +- 1).
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

#include <cstdint>
#include <cstring>

void pic_enlarge_rgb(PicRecord *pic, int new_width, int new_height) {
    if (pic == nullptr) return;
    if (pic->bits != 24) {
        pic_set_status(PicStatus::unsupported_depth, pic->bits);
        return;
    }
    if (!geo_resize_check(pic, new_width, new_height)) return;
    const size_t src_row = static_cast<size_t>(pic->width) * 3;
    const size_t dst_row = static_cast<size_t>(new_width) * 3;
    unsigned char *dst = geo_new_buffer(new_height, static_cast<int64_t>(dst_row));
    if (dst == nullptr) return;
    // Byte offsets of the source columns for positions -1 .. new_width:
    // cols[x] is the left neighbour of x, cols[x + 1] its centre, cols[x + 2]
    // its right neighbour.
    size_t *cols = geo_column_table(new_width, 1, geo_scale(pic->width, new_width), pic->width, 3);
    if (cols == nullptr) {
        pic_free(dst);
        return;
    }
    // The upper and lower samples are always added together, so each pair of
    // source rows is summed once per column: diag[i] = row_up[i] + row_down[i].
    const int64_t diag_bytes = pic_size_mul(static_cast<int64_t>(src_row), 2);
    auto *diag = diag_bytes < 0
                     ? nullptr
                     : static_cast<uint16_t *>(pic_alloc(static_cast<size_t>(diag_bytes)));
    if (diag == nullptr) {
        pic_set_status(diag_bytes < 0 ? PicStatus::too_large : PicStatus::out_of_memory);
        pic_free(cols);
        pic_free(dst);
        return;
    }

    const double vscale = geo_scale(pic->height, new_height);
    const size_t width = static_cast<size_t>(new_width);
    int64_t last_up = -1, last_mid = -1, last_down = -1;
    for (int y = 0; y < new_height; ++y) {
        pic_progress(pic, y, new_height);
        unsigned char *out = dst + static_cast<size_t>(y) * dst_row;
        const int64_t up = geo_source_pos(int64_t{y} - 1, vscale, pic->height);
        const int64_t mid = geo_source_pos(y, vscale, pic->height);
        const int64_t down = geo_source_pos(int64_t{y} + 1, vscale, pic->height);
        if (up == last_up && mid == last_mid && down == last_down) {
            // The same three source rows as the row above: the same bytes.
            std::memcpy(out, out - dst_row, dst_row);
            continue;
        }
        if (up != last_up || down != last_down) {
            const unsigned char *row_up = pic->pixels + static_cast<size_t>(up) * src_row;
            const unsigned char *row_down = pic->pixels + static_cast<size_t>(down) * src_row;
            for (size_t i = 0; i < src_row; ++i)
                diag[i] = static_cast<uint16_t>(row_up[i] + row_down[i]);
        }
        last_up = up;
        last_mid = mid;
        last_down = down;
        const unsigned char *row_mid = pic->pixels + static_cast<size_t>(mid) * src_row;
        for (size_t x = 0; x < width; ++x) {
            const size_t left = cols[x], centre = cols[x + 1], right = cols[x + 2];
            for (size_t k = 0; k < 3; ++k) {
                const unsigned sum = 2u * row_mid[centre + k] + diag[left + k] + diag[right + k];
                out[x * 3 + k] = static_cast<unsigned char>(sum / 6);
            }
        }
    }
    pic_free(diag);
    pic_free(cols);
    geo_install(pic, dst, new_width, new_height);
}
