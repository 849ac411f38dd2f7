// Ordered dither onto a fixed palette of 225 colours: 5 levels of red, 9 of
// green, 5 of blue. Every picture gets the same palette and each pixel's
// levels come from its value and one threshold of a 16 x 16 matrix, so the
// work is one pass with no analysis of the picture.
#include "colour/colour.h"
#include "colour/colour_internal.h"

#include "core/alloc.h"
#include "core/export_guard.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"

namespace {

// The Bayer index matrix of size n: B1 = 0 and
// B2n(y, x) = 4 Bn(y mod n, x mod n) + D(y div n, x div n).
constexpr int bayer_step[2][2] = {{0, 2}, {3, 1}};

constexpr int bayer_index(int size, int y, int x) {
    if (size == 1) return 0;
    const int n = size / 2;
    return 4 * bayer_index(n, y % n, x % n) + bayer_step[y / n][x / n];
}

struct DitherTable {
    int t[16][16];
};

// Each Bayer index shifted by half the range, so that the thresholds run
// from -32767 to 32513 in steps of 256, centred on zero.
constexpr DitherTable make_dither_table() {
    DitherTable table{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            table.t[y][x] = 256 * ((bayer_index(16, y, x) + 128) % 256) - 32767;
    return table;
}

constexpr DitherTable dither_table = make_dither_table();
static_assert(dither_table.t[0][0] == 1 && dither_table.t[0][1] == -32767);
static_assert(dither_table.t[1][0] == -16383 && dither_table.t[1][15] == 27137);

// Levels of the palette's channels: red and blue 16 + 64 k, green 8 + 32 k,
// each capped at 255.
constexpr int fixed_red_levels = 5;
constexpr int fixed_green_levels = 9;
constexpr int fixed_blue_levels = 5;

int fixed_level(int first, int step, int k) {
    const int v = first + step * k;
    return v > 255 ? 255 : v;
}

} // namespace

const int (&dither_matrix)[16][16] = dither_table.t;

void pic_fixed_palette(PicRecord *pic) {
    for (int i = 0; i < fixed_red_levels; ++i)
        for (int j = 0; j < fixed_green_levels; ++j)
            for (int k = 0; k < fixed_blue_levels; ++k) {
                unsigned char *e =
                    pic->palette[(i * fixed_green_levels + j) * fixed_blue_levels + k];
                e[0] = static_cast<unsigned char>(fixed_level(16, 64, i));
                e[1] = static_cast<unsigned char>(fixed_level(8, 32, j));
                e[2] = static_cast<unsigned char>(fixed_level(16, 64, k));
            }
}

// One row: each channel scaled to its level range plus the same threshold
// for all three, truncated toward zero (a negative sum gives level 0).
void dither_row(const PicRecord *pic, unsigned char *output, int row) {
    const int width = pic->width;
    const int *threshold = dither_matrix[row & 15];
    const unsigned char *px = pic->pixels + int64_t{row} * width * 3;
    unsigned char *out = output + int64_t{row} * width;
    for (int x = 0; x < width; ++x, px += 3) {
        const int t = threshold[x & 15];
        const int r = (px[0] * 1024 + t) / 65536;
        const int g = (px[1] * 2048 + t) / 65536;
        const int b = (px[2] * 1024 + t) / 65536;
        out[x] = static_cast<unsigned char>((r * 9 + g) * 5 + b);
    }
}

PicResult pic_dither(PicRecord *pic) {
    if (PicResult s = pic_check(pic, {24}); !s.ok()) return s;
    PicBuffer output;
    if (PicResult s = output.allocate(int64_t{pic->height} + 2, pic->width, 0); !s.ok()) return s;
    unsigned char *out = output.get();
    const int bands = pic_band_count(pic->height, int64_t{pic->width} * 4);
    const PicResult done = pic_parallel_rows(pic->height, bands, [&](const PicBand &band) {
        for (int y = band.begin; y < band.end; ++y) {
            pic_band_progress(pic, band, y, pic->height);
            dither_row(pic, out, y);
        }
    });
    if (!done.ok()) return done;
    pic_free(pic->pixels);
    pic->pixels = output.release();
    pic_fixed_palette(pic);
    pic->bits = 8;
    pic->colours = 256;
    return PicStatus::ok;
}

void Pic_Dither(PicRecord *pic) noexcept {
    pic_export_void([&]() -> PicResult {
        if (pic == nullptr) return PicStatus::bad_argument;
        pic_hold_picture(pic);
        return pic_dither(pic);
    });
}
