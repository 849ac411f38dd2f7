// BMP file to BMP file, two pictures: bmpremap, bmpinsert, bmpmerge. The
// second picture is read into the calling thread's own second record,
// aux_pic, so calls on different threads never meet.
#include "api/overlay.h"
#include "api/bmpfile.h"

#include "colour/colour.h"
#include "core/export_guard.h"
#include "core/record.h"
#include "geometry/geometry.h"

#include <algorithm>
#include <cstdint>

namespace {

// Brings a picture to 24 bits; ok when it now is 24-bit.
PicResult overlay_rgb(PicRecord *pic) {
    // Checked before the depth, so a record without pixels fails here even when its `bits` already
    // says 24.
    if (pic->pixels == nullptr) return PicStatus::no_picture;
    if (pic->bits == 24) return PicStatus::ok;
    return pic_expand_any(pic);
}

// Copies the part of `over` that falls inside `pic`, with the loop bounds kept in the overlay's
// own coordinates. With a picture 100 wide and an overlay 40 wide, x = 80 gives columns 0 to 19,
// and x = -10 gives columns 10 to 39.
void overlay_draw(PicRecord *pic, const PicRecord *over, int x, int y) {
    // The byte arithmetic below holds for 3-byte pixels only; anything else leaves `pic` as it
    // was, with no status to tell the caller.
    if (over->pixels == nullptr || over->bits != 24 || pic->bits != 24) return;
    // Widened before the negation and subtraction, since `-y` would overflow an int at INT_MIN.
    const int64_t first_row = std::max<int64_t>(0, -int64_t{y});
    const int64_t last_row = std::min<int64_t>(over->height, int64_t{pic->height} - y);
    const int64_t first_col = std::max<int64_t>(0, -int64_t{x});
    const int64_t last_col = std::min<int64_t>(over->width, int64_t{pic->width} - x);
    // No overlap: the overlay lies wholly outside the picture, or one of them is empty.
    if (first_row >= last_row || first_col >= last_col) return;
    const int64_t over_stride = int64_t{over->width} * 3;
    const int64_t pic_stride = int64_t{pic->width} * 3;
    const int64_t span = (last_col - first_col) * 3;
    for (int64_t oy = first_row; oy < last_row; ++oy) {
        const unsigned char *src = over->pixels + oy * over_stride + first_col * 3;
        unsigned char *dst = pic->pixels + (y + oy) * pic_stride + (x + first_col) * 3;
        for (int64_t i = 0; i < span; i += 3) {
            // Only exact 0, 0, 0 is skipped; a pixel of 0, 0, 1 is drawn.
            if ((src[i] | src[i + 1] | src[i + 2]) == 0) continue;
            dst[i] = src[i];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i + 2];
        }
    }
}

} // namespace

PicResult overlay_read_second(const char *name, PicRecord *second) {
    if (PicResult s = bmpfile_read(name, second); !s.ok()) return s;
    return overlay_rgb(second);
}

PicResult overlay_remap(PicRecord *pic, const PicRecord *palette) {
    PicResult rgb = overlay_rgb(pic);
    // Runs only on 24-bit pixels, and takes from `palette` its 256 entries alone, never its
    // pixels.
    if (rgb.ok()) rgb = pic_remap(pic, &palette->palette[0][0], 256);
    return rgb;
}

PicResult overlay_insert(PicRecord *pic, const PicRecord *over, int x, int y) {
    const PicResult rgb = overlay_rgb(pic);
    if (rgb.ok()) overlay_draw(pic, over, x, y);
    return rgb;
}

namespace {

// Releases both records; the result is the second record, as the last
// release leaves it.
PicRecord *overlay_finish(PicRecord *pic) {
    pic_release(pic);
    return pic_release(&aux_pic);
}

// A palette file that fails to read does not stop the work: the remap still runs with what
// `aux_pic` holds and the output is written, while the failure is kept in `steps`. Only a failed
// read of `in` leaves `out` unwritten.
PicResult remap_files(const char *in, const char *out, PicRecord *pic, const char *palette_file) {
    pic_clear(pic);
    pic_clear(&aux_pic);
    PicResult steps = bmpfile_read(palette_file, &aux_pic);
    const PicResult read = bmpfile_read(in, pic);
    PicResult written;
    if (read.ok()) {
        // The earlier status goes first, so a failed palette read is reported ahead of a failed
        // remap.
        steps = pic_first_failure(steps, overlay_remap(pic, &aux_pic));
        written = bmpfile_write(out, pic);
    }
    return bmpfile_outcome(read, steps, written);
}

PicResult insert_files(const char *in, const char *out, PicRecord *pic, const char *overlay, int x,
                       int y) {
    pic_clear(pic);
    pic_clear(&aux_pic);
    PicResult steps = overlay_read_second(overlay, &aux_pic);
    const PicResult read = bmpfile_read(in, pic);
    PicResult written;
    if (read.ok()) {
        steps = pic_first_failure(steps, overlay_insert(pic, &aux_pic, x, y));
        written = bmpfile_write(out, pic);
    }
    return bmpfile_outcome(read, steps, written);
}

// Stretches the second picture to the size of the first and draws it from the top left corner, so
// the first shows through only where the second is black. Without second pixels, the first is
// still written, expanded to 24 bits.
PicResult merge_files(const char *in, const char *out, PicRecord *pic, const char *second) {
    pic_clear(pic);
    pic_clear(&aux_pic);
    PicResult steps = overlay_read_second(second, &aux_pic);
    const PicResult read = bmpfile_read(in, pic);
    PicResult written;
    if (read.ok()) {
        PicResult rgb = overlay_rgb(pic);
        if (rgb.ok() && aux_pic.pixels != nullptr) {
            // A second picture that cannot be resized is drawn as it is.
            rgb = pic_resize(&aux_pic, pic->width, pic->height);
            overlay_draw(pic, &aux_pic, 0, 0);
        }
        steps = pic_first_failure(steps, rgb);
        written = bmpfile_write(out, pic);
    }
    return bmpfile_outcome(read, steps, written);
}

// Runs one of the above, then overlay_finish.
template <typename Body> PicRecord *overlay_export(PicRecord *pic, Body body) noexcept {
    return pic_export<PicRecord *>(
        [&](PicRecord *&result) -> PicResult {
            // Tested ahead of `body`, which clears and fills `pic` straight away.
            if (pic == nullptr) return PicStatus::bad_argument;
            const PicResult status = body();
            // Releasing has to wait until here: `body` writes the output from the pixels held in
            // `pic`.
            result = overlay_finish(pic);
            return status;
        },
        [&] { return pic != nullptr ? overlay_finish(pic) : nullptr; });
}

} // namespace

PicRecord *bmpremap(const char *in, const char *out, PicRecord *pic,
                    const char *palette_file) noexcept {
    return overlay_export(pic, [&] { return remap_files(in, out, pic, palette_file); });
}

// `x` and `y` may be negative or past the edges; with no overlap the picture is still written, as
// 24 bits.
PicRecord *bmpinsert(const char *in, const char *out, PicRecord *pic, const char *overlay, int x,
                     int y) noexcept {
    return overlay_export(pic, [&] { return insert_files(in, out, pic, overlay, x, y); });
}

PicRecord *bmpmerge(const char *in, const char *out, PicRecord *pic, const char *second) noexcept {
    return overlay_export(pic, [&] { return merge_files(in, out, pic, second); });
}
