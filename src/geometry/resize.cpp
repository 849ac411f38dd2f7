// pic_resize: dispatch by depth and direction, and the nearest-sample method
// for 4-, 8- and 24-bit pictures that do not grow.
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"

#include <cstdint>
#include <cstring>

namespace {

// A row of 24-bit pixels taken from the source row `in` (`in_row` bytes) at
// the byte offsets `cols`: each pixel moved as one four-byte word, its
// fourth byte overwritten by the next pixel's; the row's last pixel, and
// any whose word would pass the end of the source row, three bytes at a
// time, so nothing past either row is read or written.
void nearest_row24(const unsigned char *in, size_t in_row, const size_t *cols, size_t width,
                   unsigned char *out) {
    size_t x = 0;
    // With 10 source pixels, in_row is 30: an offset of 24 may move as a word (24 + 4 <= 30), but
    // 27 may not, as 31 passes the end. Keeping x below width - 1 leaves room for the spilled byte
    // in `out`.
    for (; x + 1 < width && cols[x] + 4 <= in_row; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, in + cols[x], 4);
        std::memcpy(out + 3 * x, &pixel, 4);
    }
    // Runs at least once for a non-empty row, since the word loop stops before the last pixel;
    // that pixel has no successor to overwrite a spilled fourth byte.
    for (; x < width; ++x) {
        const unsigned char *s = in + cols[x];
        out[3 * x] = s[0];
        out[3 * x + 1] = s[1];
        out[3 * x + 2] = s[2];
    }
}

// Samples one band's rows. `cols` holds byte offsets already scaled by Bpp, so the row code adds
// them to the source row without multiplying; at one byte per pixel they equal column numbers.
template <int Bpp>
void resize_nearest_rows(const PicRecord *pic, unsigned char *dst, const size_t *cols,
                         int new_width, int new_height, const PicBand &band) {
    const size_t src_row = static_cast<size_t>(pic->width) * Bpp;
    static_assert(Bpp == 1 || Bpp == 3, "pixels of one or three bytes");
    const size_t dst_row = static_cast<size_t>(new_width) * Bpp;
    geo_nearest_rows(pic, band, new_height, dst, dst_row, src_row,
                     [&](const unsigned char *in, unsigned char *out) {
                         if constexpr (Bpp == 3) {
                             nearest_row24(in, src_row, cols, static_cast<size_t>(new_width), out);
                         } else {
                             for (size_t x = 0; x < static_cast<size_t>(new_width); ++x)
                                 out[x] = in[cols[x]];
                         }
                     });
}

// Builds the new picture in a buffer of its own and hands it to the record last, so a failure at
// any step returns with the record still holding its old pixels.
PicResult resize_nearest(PicRecord *pic, int new_width, int new_height) {
    const int bpp = geo_pixel_bytes(pic->bits);
    if (bpp == 0) return {PicStatus::unsupported_depth, pic->bits};
    PicBuffer buffer, cols_block;
    if (PicResult s = buffer.allocate(new_height, pic_row_bytes(pic->bits, new_width), 0); !s.ok())
        return s;
    // The sampled columns are the same for every row, so one table is made up front and all bands
    // only read it.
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

// The order of the tests matters: null comes before any field is read, and an unchanged size
// succeeds before depth is looked at.
PicResult pic_resize(PicRecord *pic, int new_width, int new_height) {
    if (pic == nullptr) return PicStatus::bad_argument;
    if (new_width == pic->width && new_height == pic->height) return PicStatus::ok;
    if (pic->bits == 1) return pic_resize_mono(pic, new_width, new_height);
    // Growth in one direction is enough: 100 x 100 to 200 x 50 goes to pic_enlarge_rgb, while 4-
    // and 8-bit pictures are sampled below even when they grow.
    if (pic->bits == 24 && (new_width > pic->width || new_height > pic->height))
        return pic_enlarge_rgb(pic, new_width, new_height);
    if (PicResult s = geo_resize_check(pic, new_width, new_height, {4, 8, 24}); !s.ok()) return s;
    return resize_nearest(pic, new_width, new_height);
}

// Returns true with `plan` filled for pic_nearest_source_row and pic_nearest_row, or false when
// the row-by-row way is declined. `pic` must not be null, as it is read at once.
bool pic_nearest_rows_ready(const PicRecord *pic, int new_width, int new_height, int64_t also_held,
                            PicNearestRows *plan) {
    // The pictures pic_resize samples: 4-, 8- and 24-bit ones of a new size
    // that, at 24 bits, grow in neither direction.
    if (new_width == pic->width && new_height == pic->height) return false;
    if (new_width < 1 || new_height < 1 || pic->width < 1 || pic->height < 1) return false;
    const int bpp = geo_pixel_bytes(pic->bits);
    if (bpp == 0 || (pic->bits == 24 && (new_width > pic->width || new_height > pic->height)))
        return false;
    int64_t picture = 0, held = 0, cols = 0;
    const int64_t row = pic_row_bytes(pic->bits, new_width);
    // `picture` is computed only for its status. The short-circuit order means `held` and `cols`
    // are used only once both calls have succeeded.
    if (!pic_picture_bytes(pic, &picture).ok() ||
        !pic_buffer_bytes(new_height, row, also_held, &held).ok() ||
        !pic_buffer_bytes(new_width, static_cast<int64_t>(sizeof(size_t)), 0, &cols).ok() ||
        !geo_room_for(held + 2 * cols, row))
        return false;
    // The last step that can fail; the plan's width and height are set only after it.
    if (!geo_column_table(&plan->cols, new_width, 0, geo_scale(pic->width, new_width), pic->width,
                          bpp)
             .ok())
        return false;
    plan->width = new_width;
    plan->height = new_height;
    return true;
}

// Gives the source row for output row `y`; the caller passes that row's bytes to pic_nearest_row
// as `source`. The scale is worked out again here, so the picture's height must be the one the
// plan was made for.
int64_t pic_nearest_source_row(const PicRecord *pic, const PicNearestRows &plan, int64_t y) {
    return geo_source_pos(y, geo_scale(pic->height, plan.height), pic->height);
}

void pic_nearest_row(const PicRecord *pic, const PicNearestRows &plan, const unsigned char *source,
                     unsigned char *out) {
    const size_t *cols = plan.cols.as<size_t>();
    const auto width = static_cast<size_t>(plan.width);
    // The depth must also match the plan's: its offsets step by three bytes per pixel at 24 bits
    // and by one otherwise.
    if (geo_pixel_bytes(pic->bits) == 3) {
        nearest_row24(source, static_cast<size_t>(pic->width) * 3, cols, width, out);
    } else {
        for (size_t x = 0; x < width; ++x)
            out[x] = source[cols[x]];
    }
}
