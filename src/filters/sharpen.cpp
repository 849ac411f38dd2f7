// Sharpen and blur with one signed strength. A positive amount sharpens with
// a 3 x 3 unsharp mask; a negative one blurs each value with the four
// diagonal samples two pixels away. Everything is read from the picture as it
// was and written into a new buffer; bytes the filter does not compute are
// copied as they are.
#include "filters/filters.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"
#include "filters/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr double sharpen_limit = 9.0;
constexpr double sharpen_tenth = 0.1;
constexpr double sharpen_ninth = 1.0 / 9.0;

// Largest same-channel sums: nine bytes when sharpening, four when blurring.
constexpr int sharpen_max_sum = 9 * 255;
constexpr int blur_max_sum = 4 * 255;

struct Filter {
    double amount, k, d;
    // Every (sum, value) result, at [sum x 256 + value], or null: on large
    // pictures one lookup per byte replaces a double division and gives the
    // very same byte.
    const unsigned char *table;
    uint16_t *sums;  // one row of partial sums per band for the table path
    size_t sums_row; // entries of one band's row of sums
};

inline unsigned char sharpen_value(const Filter &fl, int v, int s) {
    return filter_round_byte((v - (s * fl.k) * sharpen_ninth) / fl.d);
}

inline unsigned char blur_value(const Filter &fl, int v, int s4) {
    return filter_round_byte((32.0 * v - fl.amount * s4) / fl.d);
}

// Row y of the sharpened picture: first and last pixel copied, the others
// from the same-channel sum of their 3 x 3 block. t = (v - k x mean) / (1 - k).
void sharpen_row(const unsigned char *src, unsigned char *out, const FilterFrame &f, int y,
                 const Filter &fl, uint16_t *col) {
    const size_t w3 = f.row;
    const unsigned char *mid = src + static_cast<size_t>(y) * w3;
    const unsigned char *up = mid - w3;
    const unsigned char *dn = mid + w3;
    unsigned char *dst = out + static_cast<size_t>(y) * w3;
    if (w3 < 9) {
        std::memcpy(dst, mid, w3);
        return;
    }
    std::memcpy(dst, mid, 3);
    std::memcpy(dst + w3 - 3, mid + w3 - 3, 3);
    if (fl.table != nullptr) {
        for (size_t j = 0; j < w3; ++j)
            col[j] = static_cast<uint16_t>(up[j] + mid[j] + dn[j]);
        for (size_t j = 3; j + 3 < w3; ++j) {
            const size_t s = size_t{col[j - 3]} + col[j] + col[j + 3];
            dst[j] = fl.table[s * 256 + mid[j]];
        }
        return;
    }
    for (size_t j = 3; j + 3 < w3; ++j) {
        const int s = up[j - 3] + up[j] + up[j + 3] + mid[j - 3] + mid[j] + mid[j + 3] + dn[j - 3] +
                      dn[j] + dn[j + 3];
        dst[j] = sharpen_value(fl, mid[j], s);
    }
}

// Row y of the blurred picture: t = (32 v - amount x S4) / (32 - 4 amount),
// S4 the samples two rows up or down and two pixels left or right. Near the
// first and last bytes of the buffer a sample may fall outside it; those rows
// go through the checked sampler.
void blur_row(const unsigned char *src, unsigned char *out, const FilterFrame &f, int y,
              const Filter &fl, uint16_t *pair) {
    const size_t w3 = f.row;
    const size_t base = static_cast<size_t>(y) * w3;
    const unsigned char *mid = src + base;
    unsigned char *dst = out + base;
    if (w3 < 9) {
        std::memcpy(dst, mid, w3);
        return;
    }
    std::memcpy(dst, mid, 3);
    std::memcpy(dst + w3 - 3, mid + w3 - 3, 3);
    const bool inside = y >= 3 && y + 4 <= f.height;
    if (!inside) {
        for (size_t j = 3; j + 3 < w3; ++j) {
            const size_t pos = base + j;
            const int s4 = filter_sample(src, f, pos, -2, -2) + filter_sample(src, f, pos, -2, 2) +
                           filter_sample(src, f, pos, 2, -2) + filter_sample(src, f, pos, 2, 2);
            dst[j] = blur_value(fl, mid[j], s4);
        }
        return;
    }
    const unsigned char *up = mid - 2 * w3;
    const unsigned char *dn = mid + 2 * w3;
    if (fl.table != nullptr) {
        // pair[i] = up + down at byte i - 3 of the row, for i - 3 in -3 .. w3 + 2.
        const unsigned char *up0 = up - 3;
        const unsigned char *dn0 = dn - 3;
        for (size_t i = 0; i < w3 + 6; ++i)
            pair[i] = static_cast<uint16_t>(up0[i] + dn0[i]);
        for (size_t j = 3; j + 3 < w3; ++j) {
            const size_t s4 = size_t{pair[j - 3]} + pair[j + 9];
            dst[j] = fl.table[s4 * 256 + mid[j]];
        }
        return;
    }
    // Signed offsets: the samples two pixels left of the first bytes lie at
    // the end of the row before, which an unsigned j - 6 would wrap around to.
    for (size_t j = 3; j + 3 < w3; ++j) {
        const ptrdiff_t k = static_cast<ptrdiff_t>(j);
        const int s4 = up[k - 6] + up[k + 6] + dn[k - 6] + dn[k + 6];
        dst[j] = blur_value(fl, mid[j], s4);
    }
}

// Fills the table and work row when the picture is large enough to repay
// them (building costs about as much as filtering that many bytes directly).
// Without memory for them the filter simply computes every byte.
// The lookup table of every (neighbour sum, value) pair with one row of
// partial sums after it, for pictures large enough to repay building it.
// An empty buffer when the table is not used or cannot be had: the filter
// then computes each value directly.
PicBuffer filter_table(const FilterFrame &f, bool sharpen, int bands, Filter *fl) {
    PicBuffer block;
    const int max_sum = sharpen ? sharpen_max_sum : blur_max_sum;
    const int64_t entries = int64_t{max_sum + 1} * 256;
    if (static_cast<int64_t>(f.total) < 2 * entries) return block;
    int64_t bytes = 0;
    const int64_t sums_row = static_cast<int64_t>(f.row) + 6;
    if (!pic_buffer_bytes(sums_row * bands, 2, entries, &bytes).ok()) return block;
    if (!block.allocate(static_cast<size_t>(bytes)).ok()) return block;
    // The table's rows (one per sum) in bands too: each costs 256 divisions.
    unsigned char *table = block.get();
    const Filter &filter = *fl;
    (void)pic_parallel_rows(
        max_sum + 1, pic_band_count(max_sum + 1, 256 * 8), [&](const PicBand &band) {
            for (int s = band.begin; s < band.end; ++s) {
                unsigned char *row = table + static_cast<size_t>(s) * 256;
                for (int v = 0; v < 256; ++v)
                    row[v] = sharpen ? sharpen_value(filter, v, s) : blur_value(filter, v, s);
            }
        });
    fl->table = block.get();
    fl->sums = reinterpret_cast<uint16_t *>(block.get() + entries);
    fl->sums_row = static_cast<size_t>(sums_row);
    return block;
}

} // namespace

PicResult pic_sharpen(PicRecord *pic, double amount) {
    if (pic->bits != 24) return {PicStatus::unsupported_depth, pic->bits};
    // An amount of 0 does nothing; so does one that is not a number.
    if (!(amount < 0.0 || amount > 0.0)) return PicStatus::ok;
    FilterFrame f;
    if (PicResult s = filter_frame(pic, &f); !s.ok()) return s;

    amount = amount > sharpen_limit ? sharpen_limit
                                    : (amount < -sharpen_limit ? -sharpen_limit : amount);
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(f.total); !s.ok()) return s;
    unsigned char *out = buffer.get();
    const unsigned char *src = pic->pixels;
    const bool sharpen = amount > 0.0;
    Filter fl{};
    fl.amount = amount;
    fl.k = sharpen_tenth * amount;
    fl.d = sharpen ? 1.0 - fl.k : 32.0 - 4.0 * amount;
    const int bands = pic_band_count(f.height, static_cast<int64_t>(f.row));
    const PicBuffer table_block = filter_table(f, sharpen, bands, &fl);
    // Rows the filter computes: 1 .. height-2 when sharpening, 2 .. height-3
    // when blurring; progress covers rows 1 .. height-2 in both modes.
    const int margin = sharpen ? 1 : 2;
    const PicResult done = pic_parallel_rows(f.height, bands, [&](const PicBand &band) {
        uint16_t *sums =
            fl.table == nullptr ? nullptr : fl.sums + static_cast<size_t>(band.index) * fl.sums_row;
        for (int y = band.begin; y < band.end; ++y) {
            if (band.whole() && y >= 1 && y <= f.height - 2) pic_progress(pic, y, f.height);
            if (!band.whole() && band.lead()) pic_progress(pic, y, band.end);
            if (y < margin || y >= f.height - margin) {
                std::memcpy(out + static_cast<size_t>(y) * f.row,
                            src + static_cast<size_t>(y) * f.row, f.row);
            } else if (sharpen) {
                sharpen_row(src, out, f, y, fl, sums);
            } else {
                blur_row(src, out, f, y, fl, sums);
            }
        }
    });
    if (!done.ok()) return done;
    pic_free(pic->pixels);
    pic->pixels = buffer.release();
    return PicStatus::ok;
}
