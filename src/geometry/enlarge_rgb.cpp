// pic_enlarge_rgb: 24-bit resize when either dimension grows. Each
// destination pixel is the average of five source samples, the centre one
// counted twice and its four diagonal neighbours once:
//     (2 x centre + upper left + upper right + lower left + lower right) / 6
// per channel, truncated. Each neighbour is placed by applying the
// coordinate rule to the shifted destination position (x +- 1, y +- 1).
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"

#include <cstdint>
#include <cstring>

PicResult pic_enlarge_rgb(PicRecord *pic, int new_width, int new_height) {
    if (pic == nullptr) return PicStatus::bad_argument;
    if (pic->bits != 24) return {PicStatus::unsupported_depth, pic->bits};
    if (PicResult s = geo_resize_check(pic, new_width, new_height, {24}); !s.ok()) return s;
    const size_t src_row = static_cast<size_t>(pic->width) * 3;
    const size_t dst_row = static_cast<size_t>(new_width) * 3;
    PicBuffer buffer, cols_block, diag_block;
    if (PicResult s = buffer.allocate(new_height, static_cast<int64_t>(dst_row), 0); !s.ok())
        return s;
    if (PicResult s = geo_column_table(&cols_block, new_width, 1, geo_scale(pic->width, new_width),
                                       pic->width, 3);
        !s.ok())
        return s;
    // Sums of the rows above and below: two bytes for each source byte, one
    // row of them for each band; one band when the budget has no room for more.
    int bands = pic_band_count(new_height, static_cast<int64_t>(dst_row));
    PicResult got_diag = diag_block.allocate(2 * int64_t{bands}, static_cast<int64_t>(src_row), 0);
    if (!got_diag.ok() && bands > 1) {
        bands = 1;
        got_diag = diag_block.allocate(2, static_cast<int64_t>(src_row), 0);
    }
    if (!got_diag.ok()) return got_diag;
    unsigned char *dst = buffer.get();
    const size_t *cols = cols_block.as<size_t>();

    const double vscale = geo_scale(pic->height, new_height);
    const size_t width = static_cast<size_t>(new_width);
    const PicResult done = pic_parallel_rows(new_height, bands, [&](const PicBand &band) {
        uint16_t *diag = diag_block.as<uint16_t>() + static_cast<size_t>(band.index) * src_row;
        int64_t last_up = -1, last_mid = -1, last_down = -1;
        for (int y = band.begin; y < band.end; ++y) {
            pic_band_progress(pic, band, y, new_height);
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
                    const unsigned sum =
                        2u * row_mid[centre + k] + diag[left + k] + diag[right + k];
                    out[x * 3 + k] = static_cast<unsigned char>(sum / 6);
                }
            }
        }
    });
    if (!done.ok()) return done;
    geo_install(pic, buffer, new_width, new_height);
    return PicStatus::ok;
}
