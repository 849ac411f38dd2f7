// The adaptive 256-colour quantiser.
//
// Every pixel is reduced to 4 bits of red, 5 of green and 4 of blue, after
// the bits that the reduction drops have been spread onto the neighbouring
// pixels. Each of the 8,192 reduced colours is a cell of a lookup table.
// Palette entries are taken from the cells that occur, sampling the picture
// coarse to fine so that widely spread colours get the low indices; then
// every cell without an entry gets its nearest entry, and each pixel is a
// table lookup.
#include "colour/colour.h"
#include "colour/colour_internal.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/simd.h"
#include "core/status.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if TIVRA_SSE2
#include <emmintrin.h>
#endif

namespace {

inline int quant_cell_of(const unsigned char *px) { return px[0] * 512 + px[1] * 16 + px[2]; }

inline void quant_add_limited(unsigned char &byte, unsigned amount) {
    const unsigned sum = byte + amount;
    byte = static_cast<unsigned char>(sum > 255 ? 255 : sum);
}

// The bytes below a chunk of the walk: each gets half the e of the pixel
// above and a quarter of the e of the pixel above-left (e[j] is the e of the
// pixel before byte j's upper neighbour).
void spread_below(unsigned char *below, const unsigned char *e, int64_t bytes) {
    for (int64_t j = 0; j < bytes; ++j) {
        const unsigned sum = below[j] + (e[j + 3] >> 1) + (e[j] >> 2);
        below[j] = static_cast<unsigned char>(sum > 255 ? 255 : sum);
    }
}

// Sources [begin, end) of the flat run of pixels at `p`, w to a row (pixel q
// at p + 3 q); pixels up to end + w are there. `carried` holds the e of pixel
// begin - 1 (nothing before the first source) and is left with the e of
// pixel end - 1 (with one pixel a row nothing is carried: every share is
// added where it goes). Where the run is cut makes no difference: a cut
// only ends a chunk early.
void spread_sources(unsigned char *p, int64_t w, int64_t begin, int64_t end, unsigned carried[3]) {
    static constexpr unsigned dropped_bits[3] = {0x0F, 0x07, 0x0F};
    const int64_t w3 = w * 3;
    if (begin >= end) return;
    if (w == 1) {
        for (int64_t i = begin * 3; i < end * 3; i += 3)
            for (int64_t c = 0; c < 3; ++c) {
                const unsigned e = p[i + c] & dropped_bits[c];
                quant_add_limited(p[i + c + 3], e);
                quant_add_limited(p[i + c + w3], e / 2);
                quant_add_limited(p[i + c + w3 + 3], e / 4);
            }
        return;
    }
    // The walk goes in chunks of at most one row's worth of pixels: first
    // the chain along the chunk (each byte gets what its left neighbour
    // passes on, and its own e is noted), then the bytes below the chunk
    // get their two shares in one loop the compiler can vectorise. A chunk
    // no longer than a row ends before any pixel whose upper neighbours lie
    // in it, so every byte still has all its additions before it is visited.
    constexpr int64_t chunk_pixels = 1024;
    // e of the pixel before the chunk, then of each one, and one spare byte
    // for the four-byte stores of the vector walk.
    unsigned char e[3 * chunk_pixels + 4];
    const int64_t chunk = w < chunk_pixels ? w : chunk_pixels;
#if TIVRA_SSE2
    // A pixel's new bytes are its bytes plus the e of the pixel before,
    // limited to 255: a saturating byte addition. The chain along the chunk
    // needs only the e's, so it is walked first on its own (one addition and
    // one mask a pixel, four bytes at a time: the fourth is the next pixel's
    // first byte, whose carry lane is zero), and the additions to the
    // chunk's bytes are then made sixteen at a time.
    const __m128i masks = _mm_setr_epi8(0x0F, 0x07, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i carry =
        _mm_setr_epi8(static_cast<char>(carried[0]), static_cast<char>(carried[1]),
                      static_cast<char>(carried[2]), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int64_t q0 = begin; q0 < end; q0 += chunk) {
        const int64_t n = end - q0 < chunk ? end - q0 : chunk;
        unsigned char *px = p + q0 * 3;
        int32_t word = _mm_cvtsi128_si32(carry);
        std::memcpy(e, &word, 4);
        // The pixels after the last source are there, so the fourth byte
        // read is.
        for (int64_t k = 0; k < 3 * n; k += 3) {
            std::memcpy(&word, px + k, 4);
            carry = _mm_and_si128(_mm_adds_epu8(_mm_cvtsi32_si128(word), carry), masks);
            word = _mm_cvtsi128_si32(carry);
            std::memcpy(e + k + 3, &word, 4);
        }
        int64_t j = 0;
        for (; j + 16 <= 3 * n; j += 16) {
            auto *at = reinterpret_cast<__m128i *>(px + j);
            _mm_storeu_si128(at,
                             _mm_adds_epu8(_mm_loadu_si128(at),
                                           _mm_loadu_si128(reinterpret_cast<__m128i *>(e + j))));
        }
        for (; j < 3 * n; ++j) {
            const unsigned sum = px[j] + e[j];
            px[j] = static_cast<unsigned char>(sum > 255 ? 255 : sum);
        }
        spread_below(px + w3, e, 3 * n);
    }
    carried[0] = static_cast<unsigned>(_mm_cvtsi128_si32(carry) & 0xFF);
    carried[1] = static_cast<unsigned>(_mm_cvtsi128_si32(carry) >> 8 & 0xFF);
    carried[2] = static_cast<unsigned>(_mm_cvtsi128_si32(carry) >> 16 & 0xFF);
#else
    for (int64_t q0 = begin; q0 < end; q0 += chunk) {
        const int64_t n = end - q0 < chunk ? end - q0 : chunk;
        unsigned char *px = p + q0 * 3;
        for (int c = 0; c < 3; ++c)
            e[c] = static_cast<unsigned char>(carried[c]);
        for (int64_t k = 0; k < 3 * n; k += 3) {
            for (int c = 0; c < 3; ++c) {
                unsigned v = px[k + c] + carried[c];
                v = v > 255 ? 255 : v;
                px[k + c] = static_cast<unsigned char>(v);
                carried[c] = v & dropped_bits[c];
                e[k + 3 + c] = static_cast<unsigned char>(carried[c]);
            }
        }
        spread_below(px + w3, e, 3 * n);
    }
#endif
}

// After the last source (pixel `sources` - 1, whose e is `carried`): the
// first pixel that passes nothing on still receives its share, and so does
// the lower right neighbour of the last source.
void spread_last(unsigned char *p, int64_t w, int64_t sources, const unsigned carried[3]) {
    if (w == 1) return;
    unsigned char *px = p + sources * 3;
    for (int c = 0; c < 3; ++c) {
        quant_add_limited(px[c], carried[c]);
        quant_add_limited(px[w * 3 + c], carried[c] / 4);
    }
}

} // namespace

// The buffer is one flat run of bytes: the next pixel after a row's last
// pixel is the first of the following row, and no special case is made at
// row ends. Bytes receive their additions before they are visited, so what
// a byte passes on includes what it was given.
//
// Pixel q (counted through the whole buffer, w pixels a row) passes its
// dropped bits e(q) to q + 1, e(q) / 2 to q + w and e(q) / 4 to q + w + 1.
// All additions are non-negative, so limiting each sum to 255 in turn is the
// same as limiting their total once. That lets the walk carry e(q) to the
// next pixel in a register and give each byte below its two shares, from
// q and from q - 1, in one addition. With one pixel a row, q + 1 and q + w
// are the same pixel, and the bytes are simply visited in turn.
void quant_spread_error(QuantWork &work) {
    const int64_t sources = work.width * (work.height - 1) - 2; // pixels that pass bits on
    if (sources <= 0) return;
    unsigned carried[3] = {0, 0, 0};
    spread_sources(work.rgb, work.width, 0, sources, carried);
    spread_last(work.rgb, work.width, sources, carried);
}

namespace {

// Bytes [begin, end) of the reduction; begin is the start of a pixel.
void reduce_range(unsigned char *p, int64_t begin, int64_t end) {
    int64_t i = begin;
#if TIVRA_SSE2
    // 48 bytes (16 pixels) a step as three vectors; in vector t of a step
    // byte b is green when (16 t + b) mod 3 = 1, and green keeps 5 bits.
    __m128i green[3];
    for (int t = 0; t < 3; ++t) {
        alignas(16) unsigned char m[16];
        for (int b = 0; b < 16; ++b)
            m[b] = (16 * t + b) % 3 == 1 ? 0xFF : 0;
        green[t] = _mm_load_si128(reinterpret_cast<const __m128i *>(m));
    }
    const __m128i low5 = _mm_set1_epi8(0x1F), low4 = _mm_set1_epi8(0x0F);
    for (; i + 48 <= end; i += 48) {
        for (int t = 0; t < 3; ++t) {
            auto *at = reinterpret_cast<__m128i *>(p + i + 16 * t);
            const __m128i x = _mm_loadu_si128(at);
            const __m128i by3 = _mm_and_si128(_mm_srli_epi16(x, 3), low5);
            const __m128i by4 = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
            _mm_storeu_si128(
                at, _mm_or_si128(_mm_and_si128(green[t], by3), _mm_andnot_si128(green[t], by4)));
        }
    }
#endif
    for (; i < end; i += 3) {
        p[i] = static_cast<unsigned char>(p[i] >> 4);
        p[i + 1] = static_cast<unsigned char>(p[i + 1] >> 3);
        p[i + 2] = static_cast<unsigned char>(p[i + 2] >> 4);
    }
}

constexpr int quant_cells = 16 * 32 * 16;

} // namespace

void quant_reduce_bits(QuantWork &work) {
    const int64_t w3 = work.width * 3;
    const auto rows = static_cast<int>(work.height);
    const int bands = pic_band_count(rows, w3);
    // Bands touch only their own rows and nothing can fail in them.
    (void)pic_parallel_rows(rows, bands, [&](const PicBand &band) {
        reduce_range(work.rgb, band.begin * w3, band.end * w3);
    });
}

// Hands `use` the cell of each pixel of [begin, end): from the cells noted
// when the work has them, else from the reduced pixels.
template <typename Use>
void for_each_cell(const QuantWork &work, int64_t begin, int64_t end, const Use &use) {
    if (work.ids != nullptr) {
        for (int64_t i = begin; i < end; ++i)
            use(i, work.ids[i]);
        return;
    }
    const unsigned char *px = work.rgb + begin * 3;
    for (int64_t i = begin; i < end; ++i, px += 3)
        use(i, quant_cell_of(px));
}

// Marks each cell that some pixel has (-1 becomes -2) and counts them.
// Each band notes the cells its rows have in a set of its own; the sets are
// then merged in band order.
int quant_mark_cells(QuantWork &work) {
    using CellSet = uint64_t[quant_cells / 64];
    const int64_t w = work.width;
    const auto rows = static_cast<int>(work.height);
    const int bands = pic_band_count(rows, w * 3);
    CellSet sets[pic_max_bands];
    (void)pic_parallel_rows(rows, bands, [&](const PicBand &band) {
        // A byte a cell while the band is walked: a plain store a pixel,
        // where setting a bit would wait for the pixel before's.
        unsigned char had[quant_cells] = {};
        for_each_cell(work, band.begin * w, band.end * w,
                      [&had](int64_t, int cell) { had[cell] = 1; });
        uint64_t *set = sets[band.index];
        std::memset(set, 0, sizeof(CellSet));
        for (int cell = 0; cell < quant_cells; ++cell)
            set[cell >> 6] |= uint64_t{had[cell]} << (cell & 63);
    });
    int used = 0;
    for (int band = 0; band < bands; ++band)
        for (int cell = 0; cell < quant_cells; ++cell) {
            if ((sets[band][cell >> 6] >> (cell & 63) & 1) == 0) continue;
            int16_t &entry = work.cells[cell];
            if (entry == -1) {
                entry = -2;
                ++used;
            }
        }
    return used;
}

// Visits the pixels at byte positions 0, step, 2 x step ... below total and
// gives each cell met without an entry the next palette index: the cell's
// reduced colour, widened. Stops once index 255 has been given.
int quant_sample_pass(QuantWork &work, int64_t step, int64_t total, int next) {
    assert(step >= 3 && step % 3 == 0 && next < 256);
    for (int64_t pos = 0; pos < total; pos += step) {
        const int at = work.ids != nullptr ? work.ids[pos / 3] : quant_cell_of(work.rgb + pos);
        int16_t &cell = work.cells[at];
        if (cell < 0) {
            cell = static_cast<int16_t>(next);
            unsigned char *entry = work.pic->palette[next];
            entry[0] = static_cast<unsigned char>((at >> 9) * 16);
            entry[1] = static_cast<unsigned char>((at >> 4 & 31) * 8);
            entry[2] = static_cast<unsigned char>((at & 15) * 16);
            ++next;
        }
        if (next > 255) break;
    }
    return next;
}

// The cell table has been allocated by the caller (before any pixel was
// changed); here it is cleared, marked and given its palette entries.
void quant_build_palette(QuantWork &work) {
    std::memset(work.cells, 0xFF, quant_table_bytes);
    const int used = quant_mark_cells(work);
    const int target = used < 255 ? used : 255;
    const int64_t total = work.width * work.height * 3;
    int64_t step = total / 128 + 12345;
    int next = 0;
    for (;;) {
        step /= 2;
        if (step < 64) break;
        step = (step / 3 + 3) * 3; // a multiple of 3: always the start of a pixel
        next = quant_sample_pass(work, step, total, next);
        if (next >= target) break;
    }
    // The every-pixel pass: with 255 colours or fewer each one gets its entry.
    if (next < target) quant_sample_pass(work, 3, total, next);
}

// A cell's colour is its reduced levels scaled back up. All 256 entries
// take part, also those no pass wrote: they hold whatever the palette held
// before.
int quant_cell_nearest(const PicRecord *pic, int r, int g, int b) {
    return pal_nearest(pic, r * 16, g * 8, b * 16, 256);
}

// In bands of red levels, each 512 cells of up to 256 comparisons.
void quant_fill_cells(QuantWork &work) {
    const int bands = pic_band_count(16, 512 * 256);
    (void)pic_parallel_rows(16, bands, [&](const PicBand &band) {
        for (int r = band.begin; r < band.end; ++r)
            for (int g = 0; g < 32; ++g)
                for (int b = 0; b < 16; ++b) {
                    int16_t &cell = work.cells[r * 512 + g * 16 + b];
                    if (cell < 0)
                        cell = static_cast<int16_t>(quant_cell_nearest(work.pic, r, g, b));
                }
    });
}

// `output` may be where the pixels' colours or cells are: pixel i's index
// lands at byte i, at or before them. In bands, each band maps its pixels
// to the start of its own rows in the same way, and the bands' indices are
// moved down into place in band order afterwards, each to before its own
// start.
void quant_map_pixels(const QuantWork &work, unsigned char *output) {
    const int64_t w = work.width;
    const auto rows = static_cast<int>(work.height);
    const bool from_ids = work.ids != nullptr;
    const int64_t size = from_ids ? 2 : 3; // bytes of a pixel's colour or cell
    const bool in_place =
        from_ids ? output == reinterpret_cast<const unsigned char *>(work.ids) : output == work.rgb;
    const int bands = pic_band_count(rows, w * 4);
    (void)pic_parallel_rows(rows, bands, [&](const PicBand &band) {
        const int64_t first = band.begin * w;
        unsigned char *out = output + (in_place ? first * size : first) - first;
        for_each_cell(work, first, band.end * w, [&](int64_t i, int cell) {
            out[i] = static_cast<unsigned char>(work.cells[cell] & 0xFF);
        });
    });
    if (!in_place) return;
    for (int i = 1; i < bands; ++i) {
        const PicBand band = pic_band(rows, bands, i);
        std::memmove(output + band.begin * w, output + band.begin * w * size,
                     static_cast<size_t>((band.end - band.begin) * w));
    }
}

PicResult pic_quantise(PicRecord *pic) {
    const int bits = pic->bits;
    if (PicResult s = pic_check(pic, {1, 4, 8, 24}); !s.ok()) return s;
    pic->scratch = nullptr;
    int64_t count = 0;
    int64_t rgb_bytes = 0;
    if (PicResult s = pic_size_mul(pic->width, pic->height, &count); !s.ok()) return s;
    if (PicResult s = pic_size_mul(count, 3, &rgb_bytes); !s.ok() && bits != 24) return s;

    // All the blocks are asked for before any failure is reported. A 24-bit
    // picture is mapped over its own buffer (pixel i's index lands at byte
    // i, at or before its colour), so it needs no output block.
    PicBuffer output, cells_block, rgb_block;
    PicResult got_output;
    if (bits != 24) got_output = output.allocate(static_cast<size_t>(count));
    const PicResult got_cells = cells_block.allocate(size_t{quant_table_bytes});
    PicResult got_rgb;
    if (bits != 24) got_rgb = rgb_block.allocate(static_cast<size_t>(rgb_bytes));
    if (const PicResult got = pic_first_failure(got_output, pic_first_failure(got_cells, got_rgb));
        !got.ok())
        return got;
    unsigned char *rgb = bits != 24 ? rgb_block.get() : pic->pixels;
    auto *cells = cells_block.as<int16_t>();
    if (bits != 24) pic_expand_into(pic, rgb, false);

    pic->scratch = cells;
    QuantWork work{pic, rgb, pic->width, pic->height, cells};
    pic_progress(pic, 15, 100);
    quant_spread_error(work);
    pic_progress(pic, 30, 100);
    quant_reduce_bits(work);
    pic_progress(pic, 45, 100);
    quant_build_palette(work);
    pic_progress(pic, 60, 100);
    quant_fill_cells(work);
    pic_progress(pic, 80, 100);
    quant_map_pixels(work, bits != 24 ? output.get() : pic->pixels);
    pic_progress(pic, 100, 100);

    pic->scratch = nullptr;
    if (bits != 24) {
        pic_free(pic->pixels);
        pic->pixels = output.release();
    }
    pic->bits = 8;
    pic->colours = 256;
    return PicStatus::ok;
}

// The rows go through a window of batch + 2 rows: the bits of the pixels of
// the batch's rows are spread (reaching at most two rows further), the
// batch's rows are then final and are reduced and their cells noted, and the
// last two rows move to the window's start for the next batch. The palette
// is then built from the cells as from the pixels, and the cells mapped in
// place.
PicResult pic_quantise_rows(PicRecord *pic, const PicRowFeed &feed, unsigned char *work_area) {
    const int64_t w = pic->width;
    const int64_t h = pic->height;
    const int64_t w3 = w * 3;
    const int64_t batch = std::max<int64_t>(1, std::min<int64_t>(h, (int64_t{1} << 20) / w3));
    PicBuffer window, cells_block;
    const PicResult got_window = window.allocate(batch + 2, w3, 0);
    const PicResult got_cells = cells_block.allocate(size_t{quant_table_bytes});
    if (const PicResult got = pic_first_failure(got_window, got_cells); !got.ok()) return got;
    auto *ids = reinterpret_cast<uint16_t *>(work_area);

    unsigned char *p = window.get();
    const int64_t sources = w * (h - 1) - 2;
    unsigned carried[3] = {0, 0, 0};
    int64_t done = 0, loaded = 0; // the window holds rows done .. loaded - 1
    while (done < h) {
        const int64_t want = std::min(h, done + batch + 2) - loaded;
        if (const PicResult fed = feed.rows(feed.context, loaded, want, p + (loaded - done) * w3);
            !fed.ok())
            return fed;
        loaded += want;
        const int64_t ready = loaded == h ? h : loaded - 2;
        const int64_t end = std::min(ready * w, sources) - done * w;
        if (end > 0) spread_sources(p, w, 0, end, carried);
        if (ready == h && sources > 0) spread_last(p, w, sources - done * w, carried);
        const int64_t bytes = (ready - done) * w3;
        reduce_range(p, 0, bytes);
        uint16_t *to = ids + done * w;
        for (int64_t i = 0, k = 0; i < bytes; i += 3, ++k)
            to[k] = static_cast<uint16_t>(quant_cell_of(p + i));
        std::memmove(p, p + bytes, static_cast<size_t>((loaded - ready) * w3));
        done = ready;
    }
    QuantWork work{pic, nullptr, w, h, cells_block.as<int16_t>(), ids};
    quant_build_palette(work);
    quant_fill_cells(work);
    quant_map_pixels(work, work_area);
    pic->scratch = nullptr;
    return PicStatus::ok;
}
