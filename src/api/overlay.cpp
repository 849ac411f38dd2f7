// BMP file to BMP file, two pictures: bmpremap, bmpinsert, bmpmerge. The
// second picture is read into the library's own record, aux_pic, so these
// three must never overlap one another.
#include "api/bmpfile.h"

#include "colour/colour.h"
#include "core/record.h"
#include "geometry/geometry.h"

#include <algorithm>
#include <cstdint>

namespace {

// 24-bit pixels for drawing and remapping: palette pictures are expanded,
// 1-bit ones through their two palette colours.
bool overlay_rgb(PicRecord *pic) {
    if (pic->pixels == nullptr) return false;
    if (pic->bits != 24) pic_expand_any(pic);
    return pic->bits == 24;
}

// Reads the second file into aux_pic, expanded to 24 bits. Without it
// (missing, unreadable, or no memory to expand) aux_pic holds no pixels
// to draw, and the first picture is written without an overlay.
void overlay_read_second(const char *name) {
    if (!bmpfile_read(name, &aux_pic)) return;
    overlay_rgb(&aux_pic);
}

// Draws `over` onto `pic` with its top-left corner at (x, y), clipped on
// all four sides; (0, 0, 0) pixels of `over` are transparent. Both are
// 24-bit; neither is read or written outside its own rows.
void overlay_draw(PicRecord *pic, const PicRecord *over, int x, int y) {
    if (over->pixels == nullptr || over->bits != 24 || pic->bits != 24) return;
    const int64_t first_row = std::max<int64_t>(0, -int64_t{y});
    const int64_t last_row = std::min<int64_t>(over->height, int64_t{pic->height} - y);
    const int64_t first_col = std::max<int64_t>(0, -int64_t{x});
    const int64_t last_col = std::min<int64_t>(over->width, int64_t{pic->width} - x);
    if (first_row >= last_row || first_col >= last_col) return;
    const int64_t over_stride = int64_t{over->width} * 3;
    const int64_t pic_stride = int64_t{pic->width} * 3;
    const int64_t span = (last_col - first_col) * 3;
    for (int64_t oy = first_row; oy < last_row; ++oy) {
        const unsigned char *src = over->pixels + oy * over_stride + first_col * 3;
        unsigned char *dst = pic->pixels + (y + oy) * pic_stride + (x + first_col) * 3;
        for (int64_t i = 0; i < span; i += 3) {
            if ((src[i] | src[i + 1] | src[i + 2]) == 0) continue;
            dst[i] = src[i];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i + 2];
        }
    }
}

PicRecord *overlay_finish(PicRecord *pic) {
    pic_release(pic);
    return pic_release(&aux_pic);
}

PicRecord *remap_files(const char *in, const char *out, PicRecord *pic, const char *palette_file) {
    pic_clear(pic);
    pic_clear(&aux_pic);
    // Only the palette of the second file is used. When it cannot be read,
    // the remap uses whatever palette aux_pic holds from earlier calls.
    bmpfile_read(palette_file, &aux_pic);
    if (bmpfile_read(in, pic)) {
        if (overlay_rgb(pic)) pic_remap(pic, &aux_pic.palette[0][0], 256);
        bmpfile_write(out, pic);
    }
    return overlay_finish(pic);
}

PicRecord *insert_files(const char *in, const char *out, PicRecord *pic, const char *overlay, int x,
                        int y) {
    pic_clear(pic);
    pic_clear(&aux_pic);
    overlay_read_second(overlay);
    if (bmpfile_read(in, pic)) {
        if (overlay_rgb(pic)) overlay_draw(pic, &aux_pic, x, y);
        bmpfile_write(out, pic);
    }
    return overlay_finish(pic);
}

PicRecord *merge_files(const char *in, const char *out, PicRecord *pic, const char *second) {
    pic_clear(pic);
    pic_clear(&aux_pic);
    overlay_read_second(second);
    if (bmpfile_read(in, pic)) {
        if (overlay_rgb(pic) && aux_pic.pixels != nullptr) {
            pic_resize(&aux_pic, pic->width, pic->height);
            // Same size: every pixel position matches. Should the resize
            // have failed, only the part both pictures cover is merged.
            overlay_draw(pic, &aux_pic, 0, 0);
        }
        bmpfile_write(out, pic);
    }
    return overlay_finish(pic);
}

template <typename Body> PicRecord *overlay_guarded(PicRecord *pic, Body body) noexcept {
    try {
        if (pic == nullptr) return nullptr;
        return body();
    } catch (...) {
        pic_release(pic);
        return pic_release(&aux_pic);
    }
}

} // namespace

PicRecord *bmpremap(const char *in, const char *out, PicRecord *pic,
                    const char *palette_file) noexcept {
    return overlay_guarded(pic, [&] { return remap_files(in, out, pic, palette_file); });
}

PicRecord *bmpinsert(const char *in, const char *out, PicRecord *pic, const char *overlay, int x,
                     int y) noexcept {
    return overlay_guarded(pic, [&] { return insert_files(in, out, pic, overlay, x, y); });
}

PicRecord *bmpmerge(const char *in, const char *out, PicRecord *pic, const char *second) noexcept {
    return overlay_guarded(pic, [&] { return merge_files(in, out, pic, second); });
}
