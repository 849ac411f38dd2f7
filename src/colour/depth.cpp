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
#include "core/simd.h"
#include "core/status.h"

#include <cstring>

#if TIVRA_X86_DISPATCH
#include <immintrin.h>
#endif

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
// One generator per thread, as the C runtime keeps rand()'s state: a
// thread's sequence of calls gives the same pictures whatever other threads
// draw meanwhile.
thread_local uint32_t mono_state = mono_default_state;

uint32_t mono_next(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

void pic_mono_seed(uint32_t seed) { mono_state = seed == 0 ? mono_default_state : seed; }

int pic_mono_random() {
    mono_state = mono_next(mono_state);
    return static_cast<int>(mono_state >> 17); // 15 bits: 0..32767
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

namespace {

#if TIVRA_X86_DISPATCH
// Byte shuffles that gather one channel of sixteen 3-byte pixels (48
// bytes, three 16-byte blocks) into one register: grey_gather[c][k] takes
// from block k the bytes of channel c, every other lane left zero (0x80).
struct GreyGather {
    alignas(16) unsigned char order[3][3][16];
};
constexpr GreyGather make_grey_gather() {
    GreyGather g{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) {
                const int at = 3 * i + c - 16 * k;
                g.order[c][k][i] = at >= 0 && at < 16 ? static_cast<unsigned char>(at) : 0x80;
            }
    return g;
}
constexpr GreyGather grey_gather = make_grey_gather();

// One channel of the sixteen pixels in b0, b1, b2.
__attribute__((target("ssse3"))) inline __m128i grey_gather_channel(int c, __m128i b0, __m128i b1,
                                                                    __m128i b2) {
    const auto *order = reinterpret_cast<const __m128i *>(&grey_gather.order[c][0][0]);
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b0, _mm_load_si128(order)),
                                     _mm_shuffle_epi8(b1, _mm_load_si128(order + 1))),
                        _mm_shuffle_epi8(b2, _mm_load_si128(order + 2)));
}

// (a 30 + b 59 + c 11) / 100 in 16-bit lanes: the sum is at most 25500, and
// (sum x 5243) >> 19 equals sum / 100 for every sum up to there.
__attribute__((target("ssse3"))) inline __m128i grey_weigh(__m128i a, __m128i b, __m128i c) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(30)),
                                                    _mm_mullo_epi16(b, _mm_set1_epi16(59))),
                                      _mm_mullo_epi16(c, _mm_set1_epi16(11)));
    return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(5243)), 3);
}

// Sixteen pixels a step: the channels gathered, widened to 16 bits,
// weighted and divided. `first` is the channel weighted 30, `third` the one
// weighted 11. Each step reads its 48 bytes before it writes its 16, so
// `grey` may be the row's own start. Returns the pixels done.
__attribute__((target("ssse3"))) int grey_row_shuffle(const unsigned char *pixels,
                                                      unsigned char *grey, int width, int first,
                                                      int third) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const unsigned char *p = pixels + 3 * static_cast<size_t>(x);
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m128i a = grey_gather_channel(first, b0, b1, b2);
        const __m128i b = grey_gather_channel(1, b0, b1, b2);
        const __m128i c = grey_gather_channel(third, b0, b1, b2);
        const __m128i lo = grey_weigh(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                      _mm_unpacklo_epi8(c, zero));
        const __m128i hi = grey_weigh(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                      _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(grey + x), _mm_packus_epi16(lo, hi));
    }
    return x;
}
#else
int grey_row_shuffle(const unsigned char *, unsigned char *, int, int, int) { return 0; }
#endif

// The grey of a row whose pixels hold the channel weighted 30 at byte
// `first` and the one weighted 11 at byte 2 - first.
void grey_row(const unsigned char *pixels, unsigned char *grey, int width, int first) {
    const int third = 2 - first;
    const int done =
        pic_have_byte_shuffle() ? grey_row_shuffle(pixels, grey, width, first, third) : 0;
    for (int x = done; x < width; ++x) {
        const unsigned char *p = pixels + 3 * x;
        grey[x] = static_cast<unsigned char>((p[first] * 30 + p[1] * 59 + p[third] * 11) / 100);
    }
}

} // namespace

// (r 30 + g 59 + b 11) / 100 of each pixel of a 24-bit row. `grey` may be
// the row's own start: each byte is written after the pixel it belongs to,
// and every later pixel, are read.
void pic_grey_row(const unsigned char *rgb, unsigned char *grey, int width) {
    grey_row(rgb, grey, width, 0);
}

void pic_grey_row_bgr(const unsigned char *bgr, unsigned char *grey, int width) {
    grey_row(bgr, grey, width, 2);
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
