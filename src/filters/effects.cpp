// Numbered effects. Most are fixed settings of the tone adjustment or of the
// sharpen and blur filter; the rest (a vertical brightness gradient, a
// histogram stretch, a warm monochrome tint, emboss and relief) run in one
// pass that reads the picture as it was and writes a new buffer.
#include "filters/filters.h"

#include "filters/effect_labels.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"
#include "filters/frame.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

enum class EffectKind {
    copy,     // shared pass that changes no value
    sharpen,  // the sharpen and blur filter with `amount`
    adjust,   // the tone adjustment with the numbers below
    gradient, // brighter toward the top
    stretch,  // histogram stretch
    tint,     // warm monochrome
    emboss,
    relief,
};

struct Effect {
    EffectLabel label;
    EffectKind kind;
    double amount;
    int red, green, blue, all, contrast, low, high;
};

constexpr EffectKind sharpen_k = EffectKind::sharpen;
constexpr EffectKind adjust_k = EffectKind::adjust;

constexpr Effect effect_table[] = {
    {{"sharpen", "sharpen with amount 2.5"}, sharpen_k, 2.5, 0, 0, 0, 0, 0, 0, 255},
    {{"blur", "blur with amount 2.5"}, sharpen_k, -2.5, 0, 0, 0, 0, 0, 0, 255},
    {{"contrast-up", "contrast +5%"}, adjust_k, 0, 0, 0, 0, 0, 5, 0, 255},
    {{"contrast-down", "contrast -5%"}, adjust_k, 0, 0, 0, 0, 0, -5, 0, 255},
    {{"brighten", "brightness +5%"}, adjust_k, 0, 0, 0, 0, 5, 0, 0, 255},
    {{"darken", "brightness -5%"}, adjust_k, 0, 0, 0, 0, -5, 0, 0, 255},
    {{"gradient", "brighter towards the top"}, EffectKind::gradient, 0, 0, 0, 0, 0, 0, 0, 255},
    {{"more-red", "red +5%"}, adjust_k, 0, 5, 0, 0, 0, 0, 0, 255},
    {{"more-green", "green +5%"}, adjust_k, 0, 0, 5, 0, 0, 0, 0, 255},
    {{"more-blue", "blue +5%"}, adjust_k, 0, 0, 0, 5, 0, 0, 0, 255},
    {{"less-red", "red -10%"}, adjust_k, 0, -10, 0, 0, 0, 0, 0, 255},
    {{"less-green", "green -5%"}, adjust_k, 0, 0, -5, 0, 0, 0, 0, 255},
    {{"less-blue", "blue -5%"}, adjust_k, 0, 0, 0, -5, 0, 0, 0, 255},
    {{"punch", "brightness and contrast +5%"}, adjust_k, 0, 0, 0, 0, 5, 5, 0, 255},
    {{"soften", "brightness and contrast -5%"}, adjust_k, 0, 0, 0, 0, -5, -5, 0, 255},
    {{"stretch", "histogram stretch"}, EffectKind::stretch, 0, 0, 0, 0, 0, 0, 0, 255},
    {{"sepia", "warm monochrome tint"}, EffectKind::tint, 0, 0, 0, 0, 0, 0, 0, 255},
    {{"emboss", "emboss"}, EffectKind::emboss, 0, 0, 0, 0, 0, 0, 0, 255},
    {{"relief", "relief"}, EffectKind::relief, 0, 0, 0, 0, 0, 0, 0, 255},
    {{"warmer", "red +5%, blue -5%"}, adjust_k, 0, 5, 0, -5, 0, 0, 0, 255},
    {{"cooler", "red -5%, blue +5%"}, adjust_k, 0, -5, 0, 5, 0, 0, 0, 255},
    {{"contrast-highlights", "contrast +5% on values 128..255"},
     adjust_k,
     0,
     0,
     0,
     0,
     0,
     5,
     128,
     255},
    {{"contrast-shadows", "contrast +5% on values 0..128"}, adjust_k, 0, 0, 0, 0, 0, 5, 0, 128},
    {{"contrast-midtones", "contrast +5% on values 64..196"}, adjust_k, 0, 0, 0, 0, 0, 5, 64, 196},
};
static_assert(sizeof effect_table / sizeof effect_table[0] == effect_count);

// Histogram stretch: the cuts L and H move halfway toward 0 and 255, and a
// value v becomes L2 + (v - L) x gain, rounded to nearest. With H <= L there
// is nothing to stretch and every value stays.
void stretch_table(const PicRecord *pic, unsigned char table[256]) {
    int histogram[pic_histogram_entries];
    pic_histogram(pic, histogram);
    const int high = histogram[256];
    const int low = histogram[257];
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<unsigned char>(v);
    if (high <= low) return;
    const int low2 = low / 2;
    const int high2 = high + (255 - high) / 2;
    const double gain = static_cast<double>(high2 - low2) / (high - low);
    for (int v = 0; v < 256; ++v) {
        const double x = std::floor(low2 + (v - low) * gain + 0.5);
        table[v] = static_cast<unsigned char>(x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x));
    }
}

// Row y of the gradient: every byte gains (height - y) x 6400 / (height x 100),
// 64 on the top row.
void gradient_row(const unsigned char *src, unsigned char *dst, size_t n, int y, int height) {
    const int add = static_cast<int>(int64_t{height - y} * 6400 / (int64_t{height} * 100));
    for (size_t j = 0; j < n; ++j) {
        const int v = src[j] + add;
        dst[j] = static_cast<unsigned char>(v > 255 ? 255 : v);
    }
}

void lookup_row(const unsigned char *src, unsigned char *dst, size_t n,
                const unsigned char table[256]) {
    for (size_t j = 0; j < n; ++j)
        dst[j] = table[src[j]];
}

// Warm monochrome: red is the pixel's mean, green 80 percent of it, blue half.
void tint_row(const unsigned char *src, unsigned char *dst, size_t n) {
    for (size_t j = 0; j < n; j += 3) {
        const int m = (src[j] + src[j + 1] + src[j + 2]) / 3;
        dst[j] = static_cast<unsigned char>(m);
        dst[j + 1] = static_cast<unsigned char>(m * 80 / 100);
        dst[j + 2] = static_cast<unsigned char>(m / 2);
    }
}

// Emboss: from row 2 on, v + 127 - the byte two rows up and two pixels left.
void emboss_row(const unsigned char *src, unsigned char *dst, const FilterFrame &f, int y) {
    const size_t w3 = f.row;
    const size_t base = static_cast<size_t>(y) * w3;
    const unsigned char *mid = src + base;
    if (y < 2) {
        std::memcpy(dst, mid, w3);
        return;
    }
    if (base >= 2 * w3 + 6) {
        const unsigned char *back = mid - 2 * w3 - 6;
        for (size_t j = 0; j < w3; ++j)
            dst[j] = filter_limit_byte(mid[j] + 127 - back[j]);
        return;
    }
    for (size_t j = 0; j < w3; ++j)
        dst[j] = filter_limit_byte(mid[j] + 127 - filter_sample(src, f, base + j, -2, -2));
}

// Relief: v + the bytes two rows up and down - the bytes two pixels left and right.
void relief_row(const unsigned char *src, unsigned char *dst, const FilterFrame &f, int y) {
    const size_t w3 = f.row;
    const size_t base = static_cast<size_t>(y) * w3;
    const unsigned char *mid = src + base;
    if (y >= 2 && y + 3 <= f.height) {
        const unsigned char *up = mid - 2 * w3;
        const unsigned char *dn = mid + 2 * w3;
        // Signed offsets: two pixels left of the first pixels lie in the row
        // before, which an unsigned j - 6 would wrap around to.
        for (size_t j = 0; j < w3; ++j) {
            const ptrdiff_t k = static_cast<ptrdiff_t>(j);
            dst[j] = filter_limit_byte(mid[k] + up[k] + dn[k] - mid[k - 6] - mid[k + 6]);
        }
        return;
    }
    for (size_t j = 0; j < w3; ++j) {
        const size_t pos = base + j;
        dst[j] = filter_limit_byte(
            mid[j] + filter_sample(src, f, pos, -2, 0) + filter_sample(src, f, pos, 2, 0) -
            filter_sample(src, f, pos, 0, -2) - filter_sample(src, f, pos, 0, 2));
    }
}

PicResult shared_pass(PicRecord *pic, const FilterFrame &f, EffectKind kind) {
    unsigned char table[256];
    if (kind == EffectKind::stretch) stretch_table(pic, table);
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(f.total); !s.ok()) return s;
    unsigned char *out = buffer.get();
    const unsigned char *src = pic->pixels;
    const int bands = pic_band_count(f.height, static_cast<int64_t>(f.row));
    const PicResult done = pic_parallel_rows(f.height, bands, [&](const PicBand &band) {
        for (int y = band.begin; y < band.end; ++y) {
            pic_band_progress(pic, band, y, f.height);
            const size_t base = static_cast<size_t>(y) * f.row;
            unsigned char *dst = out + base;
            switch (kind) {
            case EffectKind::gradient: gradient_row(src + base, dst, f.row, y, f.height); break;
            case EffectKind::stretch: lookup_row(src + base, dst, f.row, table); break;
            case EffectKind::tint: tint_row(src + base, dst, f.row); break;
            case EffectKind::emboss: emboss_row(src, dst, f, y); break;
            case EffectKind::relief: relief_row(src, dst, f, y); break;
            default: std::memcpy(dst, src + base, f.row); break;
            }
        }
    });
    if (!done.ok()) return done;
    pic_free(pic->pixels);
    pic->pixels = buffer.release();
    return PicStatus::ok;
}

} // namespace

PicResult pic_effect(PicRecord *pic, int effect) {
    if (pic->bits != 24) return {PicStatus::unsupported_depth, pic->bits};
    const Effect none{{"", ""}, EffectKind::copy, 0, 0, 0, 0, 0, 0, 0, 255};
    const Effect &e = (effect >= 0 && effect < effect_count) ? effect_table[effect] : none;
    switch (e.kind) {
    case EffectKind::sharpen: return pic_sharpen(pic, e.amount);
    case EffectKind::adjust:
        return pic_adjust(pic, e.red, e.green, e.blue, e.all, e.contrast, e.low, e.high);
    default: break;
    }
    FilterFrame f;
    if (PicResult s = filter_frame(pic, &f); !s.ok()) return s;
    return shared_pass(pic, f, e.kind);
}

const EffectLabel *effect_label(int number) {
    return number >= 0 && number < effect_count ? &effect_table[number].label : nullptr;
}
