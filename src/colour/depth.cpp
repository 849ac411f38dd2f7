// Depth conversions: palette pictures to 24 bits, any picture to 8-bit
// grey, 8-bit grey to 1 bit by an ordered dither with a drifting phase,
// 1-bit inversion, and the blank white grey picture.
//
// Each conversion builds a complete new buffer and only then frees the old
// one and updates the record: an unsupported depth or a failed allocation
// leaves the record exactly as it was.
#include "colour/colour.h"
#include "colour/colour_internal.h"

#include "core/alloc.h"
#include "core/export_guard.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"

#include <atomic>
#include <cstring>

const int mono_threshold[16] = {-48, 0,  -64, 48, -16, 16, -32, 48,
                                -32, 48, -48, 16, 0,   64, -16, 32};

namespace {

// A record that holds a picture these conversions can walk: pixels set and
// a positive size. Records the reason when it does not.
// Puts a new pixel buffer in place of the record's own.
void depth_install(PicRecord *pic, PicBuffer &pixels, int bits, int colours) {
    pic_free(pic->pixels);
    pic->pixels = pixels.release();
    pic->bits = bits;
    pic->colours = colours;
}

void depth_expand_mono_row(const unsigned char *source, unsigned char *dest, const PicRecord *pic) {
    const unsigned char *colour[2] = {pic->palette[0], pic->palette[1]};
    const int width = pic->width;
    for (int x = 0; x < width; ++x) {
        const unsigned char *c = colour[(source[x >> 3] >> (7 - (x & 7))) & 1];
        dest[3 * x] = c[0];
        dest[3 * x + 1] = c[1];
        dest[3 * x + 2] = c[2];
    }
}

PicResult depth_expand(PicRecord *pic, bool with_mono) {
    if (pic->bits == 24) return PicStatus::ok;
    const PicResult check = with_mono ? pic_check(pic, {1, 4, 8}) : pic_check(pic, {4, 8});
    if (!check.ok()) return check;
    int64_t row = 0;
    if (PicResult s = pic_size_mul(pic->width, 3, &row); !s.ok()) return s;
    PicBuffer rgb;
    if (PicResult s = rgb.allocate(int64_t{pic->height} + 2, row, 0); !s.ok()) return s;
    pic_expand_into(pic, rgb.get(), true);
    depth_install(pic, rgb, 24, 0);
    return PicStatus::ok;
}

constexpr uint32_t mono_default_state = 0x2545F491u;
std::atomic<uint32_t> mono_state{mono_default_state};

uint32_t mono_next(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

void pic_mono_seed(uint32_t seed) {
    mono_state.store(seed == 0 ? mono_default_state : seed, std::memory_order_relaxed);
}

int pic_mono_random() {
    uint32_t current = mono_state.load(std::memory_order_relaxed);
    uint32_t next = mono_next(current);
    while (!mono_state.compare_exchange_weak(current, next, std::memory_order_relaxed))
        next = mono_next(current);
    return static_cast<int>(next >> 17); // 15 bits: 0..32767
}

void pic_expand_row(const unsigned char *source, unsigned char *dest, const PicRecord *pic) {
    const int width = pic->width;
    if (pic->bits == 1) return;
    if (pic->bits == 24) {
        std::memcpy(dest, source, static_cast<size_t>(width) * 3);
        return;
    }
    for (int x = 0; x < width; ++x) {
        const unsigned char *c = pic->palette[source[x]];
        dest[3 * x] = c[0];
        dest[3 * x + 1] = c[1];
        dest[3 * x + 2] = c[2];
    }
}

void pic_expand_into(const PicRecord *pic, unsigned char *dest, bool report) {
    const int64_t source_row = pic_row_bytes(pic->bits, pic->width);
    const int64_t dest_row = int64_t{pic->width} * 3;
    const unsigned char *source = pic->pixels;
    for (int y = 0; y < pic->height; ++y) {
        if (report) pic_progress(pic, y, pic->height);
        if (pic->bits == 1)
            depth_expand_mono_row(source, dest, pic);
        else
            pic_expand_row(source, dest, pic);
        source += source_row;
        dest += dest_row;
    }
}

// 1-bit pictures stay as they are: only pic_expand_any takes them.
PicResult pic_rgb24(PicRecord *pic) { return depth_expand(pic, false); }

void Pic_RGB24(PicRecord *pic) noexcept {
    pic_export_void([&]() -> PicResult {
        if (pic == nullptr) return PicStatus::bad_argument;
        pic_hold_picture(pic);
        return pic_rgb24(pic);
    });
}

PicResult pic_expand_any(PicRecord *pic) { return depth_expand(pic, true); }

void pic_grey_ramp(PicRecord *pic) {
    const int entries = pic->colours > 256 ? 256 : pic->colours;
    // A ramp of one entry (or none) is just black: there is no step to take.
    const int step = entries > 1 ? 255 / (entries - 1) : 0;
    pic->palette[0][0] = pic->palette[0][1] = pic->palette[0][2] = 0;
    for (int k = 1; k < entries && k * step < 256; ++k) {
        const auto v = static_cast<unsigned char>(k * step);
        pic->palette[k][0] = pic->palette[k][1] = pic->palette[k][2] = v;
    }
}

// (r 30 + g 59 + b 11) / 100 of each pixel of a 24-bit row. `grey` may be
// the row's own start: each byte is written after the pixel it belongs to,
// and every later pixel, are read.
void pic_grey_row(const unsigned char *rgb, unsigned char *grey, int width) {
    for (int x = 0; x < width; ++x)
        grey[x] = static_cast<unsigned char>(
            (rgb[3 * x] * 30 + rgb[3 * x + 1] * 59 + rgb[3 * x + 2] * 11) / 100);
}

void pic_grey_row_bgr(const unsigned char *bgr, unsigned char *grey, int width) {
    for (int x = 0; x < width; ++x)
        grey[x] = static_cast<unsigned char>(
            (bgr[3 * x + 2] * 30 + bgr[3 * x + 1] * 59 + bgr[3 * x] * 11) / 100);
}

PicResult pic_to_grey(PicRecord *pic) {
    const int bits = pic->bits;
    if (PicResult s = pic_check(pic, {4, 8, 24}); !s.ok()) return s;
    const int width = pic->width;
    const int height = pic->height;
    if (bits == 24) {
        // The grey bytes go into the picture's own buffer, row y over the
        // start of the 3 x width x height bytes: from row 1 on a row's
        // output lies wholly before its input, and row 0 is converted in
        // step. No fresh block is asked for (and so none is first touched),
        // and the buffer keeps room for more than height + 2 rows.
        // In bands, each band does the same over its own rows, from the
        // start of its first row; the bands' grey rows are then moved down
        // into place in band order, each to before its own start.
        unsigned char *pixels = pic->pixels;
        const int64_t w = width;
        const int bands = pic_band_count(height, w * 3);
        const PicResult done = pic_parallel_rows(height, bands, [&](const PicBand &band) {
            unsigned char *grey = pixels + band.begin * w * 3;
            for (int y = band.begin; y < band.end; ++y) {
                pic_band_progress(pic, band, y, height);
                pic_grey_row(pixels + y * w * 3, grey + (y - band.begin) * w, width);
            }
        });
        if (!done.ok()) return done;
        for (int i = 1; i < bands; ++i) {
            const PicBand band = pic_band(height, bands, i);
            std::memmove(pixels + band.begin * w, pixels + band.begin * w * 3,
                         static_cast<size_t>((band.end - band.begin) * w));
        }
        pic->bits = 8;
        pic->colours = 256;
        pic_grey_ramp(pic);
        return PicStatus::ok;
    }
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(int64_t{pic->height} + 2, pic->width, 0); !s.ok()) return s;
    unsigned char *grey = buffer.get();

    // Palette pictures: the grey of each entry once, then a lookup per pixel.
    unsigned char entry_grey[256];
    for (int i = 0; i < 256; ++i) {
        const unsigned char *c = pic->palette[i];
        entry_grey[i] = static_cast<unsigned char>((c[0] * 30 + c[1] * 59 + c[2] * 11) / 100);
    }
    const int64_t source_row = pic_row_bytes(bits, width);
    const int bands = pic_band_count(height, int64_t{width} * 2);
    const PicResult done = pic_parallel_rows(height, bands, [&](const PicBand &band) {
        for (int y = band.begin; y < band.end; ++y) {
            pic_band_progress(pic, band, y, height);
            const unsigned char *s = pic->pixels + y * source_row;
            unsigned char *d = grey + int64_t{y} * width;
            for (int x = 0; x < width; ++x)
                d[x] = entry_grey[s[x]];
        }
    });
    if (!done.ok()) return done;
    depth_install(pic, buffer, 8, 256);
    pic_grey_ramp(pic);
    return PicStatus::ok;
}

PicResult pic_to_mono(PicRecord *pic) {
    if (PicResult s = pic_check(pic, {8}); !s.ok()) return s;
    const int width = pic->width;
    const int height = pic->height;
    const int64_t out_row = pic_row_bytes(1, width);
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(int64_t{height} + 2, out_row, 0); !s.ok()) return s;
    unsigned char *mono = buffer.get();

    // The phase drifts by a random amount each row and by 6 each output
    // byte, so that the pattern does not line up from row to row.
    unsigned offset = 0;
    for (int y = 0; y < height; ++y) {
        offset += static_cast<unsigned>(pic_mono_random() % 99);
        pic_progress(pic, y, height);
        const unsigned char *s = pic->pixels + int64_t{y} * width;
        unsigned char *d = mono + y * out_row;
        const bool odd = (y & 1) != 0;
        for (int x = 0; x < width; x += 8) {
            unsigned byte = 0;
            for (int j = 0; j < 8; ++j) {
                byte <<= 1;
                if (x + j >= width) continue;
                const unsigned k = (offset + static_cast<unsigned>(x + j)) & 15;
                const int threshold = odd ? mono_threshold[k] : mono_threshold[15 - k];
                if (s[x + j] + threshold < 128) byte |= 1;
            }
            d[x >> 3] = static_cast<unsigned char>(byte);
            offset += 6;
        }
    }
    depth_install(pic, buffer, 1, 2);
    std::memset(pic->palette[0], 255, 3);
    std::memset(pic->palette[1], 0, 3);
    return PicStatus::ok;
}

PicResult pic_invert_mono(PicRecord *pic) {
    if (PicResult s = pic_check(pic, {1}); !s.ok()) return s;
    const int64_t bytes = pic_row_bytes(1, pic->width) * pic->height;
    unsigned char *p = pic->pixels;
    for (int64_t i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(~p[i]);
    return PicStatus::ok;
}

PicResult pic_blank_grey(PicRecord *pic) {
    // Also when the grey conversion could not be done: an 8-bit picture
    // then keeps its own palette and every pixel becomes index 255.
    const PicResult grey = pic_to_grey(pic);
    if (pic->bits == 8 && pic->pixels != nullptr && pic->width > 0 && pic->height > 0)
        std::memset(pic->pixels, 255,
                    static_cast<size_t>(pic->width) * static_cast<size_t>(pic->height));
    return grey;
}
