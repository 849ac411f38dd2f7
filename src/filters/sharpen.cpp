// Sharpen and blur with one signed strength. A positive amount sharpens with
// a 3 x 3 unsharp mask; a negative one blurs each value with the four
// diagonal samples two pixels away. Everything is read from the picture as it
// was and written into a new buffer; bytes the filter does not compute are
// copied as they are.
#include "filters/filters.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"
#include "filters/frame.h"

#include <cstring>

namespace {

constexpr double sharpen_limit = 9.0;
constexpr double sharpen_tenth = 0.1;
constexpr double sharpen_ninth = 1.0 / 9.0;

// Row y of the sharpened picture: first and last pixel copied, the others
// from the same-channel sum of their 3 x 3 block. t = (v - k x mean) / (1 - k).
void sharpen_row(const unsigned char *src, unsigned char *out, const FilterFrame &f, int y,
                 double k, double d) {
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
    for (size_t j = 3; j + 3 < w3; ++j) {
        const int s = up[j - 3] + up[j] + up[j + 3] + mid[j - 3] + mid[j] + mid[j + 3] +
                      dn[j - 3] + dn[j] + dn[j + 3];
        dst[j] = filter_round_byte((mid[j] - (s * k) * sharpen_ninth) / d);
    }
}

// Row y of the blurred picture: t = (32 v - amount x S4) / (32 - 4 amount),
// S4 the samples two rows up or down and two pixels left or right. Near the
// first and last bytes of the buffer a sample may fall outside it; those rows
// go through the checked sampler.
void blur_row(const unsigned char *src, unsigned char *out, const FilterFrame &f, int y,
              double amount, double d) {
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
    if (inside) {
        const unsigned char *up = mid - 2 * w3;
        const unsigned char *dn = mid + 2 * w3;
        for (size_t j = 3; j + 3 < w3; ++j) {
            const int s4 = up[j - 6] + up[j + 6] + dn[j - 6] + dn[j + 6];
            dst[j] = filter_round_byte((32.0 * mid[j] - amount * s4) / d);
        }
        return;
    }
    for (size_t j = 3; j + 3 < w3; ++j) {
        const size_t pos = base + j;
        const int s4 = filter_sample(src, f, pos, -2, -2) + filter_sample(src, f, pos, -2, 2) +
                       filter_sample(src, f, pos, 2, -2) + filter_sample(src, f, pos, 2, 2);
        dst[j] = filter_round_byte((32.0 * mid[j] - amount * s4) / d);
    }
}

}  // namespace

void pic_sharpen(PicRecord *pic, double amount) {
    if (pic->bits != 24) {
        pic_set_status(PicStatus::unsupported_depth, pic->bits);
        return;
    }
    // An amount of 0 does nothing; so does one that is not a number.
    if (!(amount < 0.0 || amount > 0.0)) return;
    FilterFrame f;
    if (!filter_frame(pic, &f)) return;

    amount = amount > sharpen_limit ? sharpen_limit
                                    : (amount < -sharpen_limit ? -sharpen_limit : amount);
    auto *out = static_cast<unsigned char *>(pic_alloc(f.total));
    if (out == nullptr) {
        pic_set_status(PicStatus::out_of_memory);
        return;
    }
    const unsigned char *src = pic->pixels;
    const bool sharpen = amount > 0.0;
    const double k = sharpen_tenth * amount;
    const double d = sharpen ? 1.0 - k : 32.0 - 4.0 * amount;
    // Rows the filter computes: 1 .. height-2 when sharpening, 2 .. height-3
    // when blurring; progress covers rows 1 .. height-2 in both modes.
    const int margin = sharpen ? 1 : 2;
    for (int y = 0; y < f.height; ++y) {
        if (y >= 1 && y <= f.height - 2) pic_progress(pic, y, f.height);
        if (y < margin || y >= f.height - margin) {
            std::memcpy(out + static_cast<size_t>(y) * f.row, src + static_cast<size_t>(y) * f.row,
                        f.row);
        } else if (sharpen) {
            sharpen_row(src, out, f, y, k, d);
        } else {
            blur_row(src, out, f, y, amount, d);
        }
    }
    pic_free(pic->pixels);
    pic->pixels = out;
}
