// Steps and tables of the colour conversions, shared by the files of this
// folder and reachable from the tests.
#pragma once

#include "tivra1.h"

#include <cstdint>

// ---- depth conversions (depth.cpp) -------------------------------------

// Thresholds of the 1-bit dither, read forwards on odd rows and backwards
// on even rows.
extern const int mono_threshold[16];

// One row of 24-bit pixels from one row of the record's current pixels:
// 1-bit writes nothing, 24-bit copies, other depths go through the palette.
void pic_expand_row(const unsigned char *source, unsigned char *dest, const PicRecord *pic);

// Builds the 24-bit form of a 1-, 4-, 8- or 24-bit picture into `dest`
// (height x width x 3 bytes) without touching the record.
void pic_expand_into(const PicRecord *pic, unsigned char *dest, bool report);

// The calling thread's draw from the generator behind pic_to_mono (seeded
// with pic_mono_seed): values 0..32767.
int pic_mono_random();

// ---- quantiser (quantise.cpp) ------------------------------------------

constexpr int quant_cell_count = 8192; // 16 x 32 x 16 reduced colours
constexpr int quant_table_bytes = 18000;

// The working set of one quantisation: the 24-bit pixels it alters in
// place, their size, the cell table, and the record whose palette receives
// the new entries.
struct QuantWork {
    PicRecord *pic;
    unsigned char *rgb;
    int64_t width;
    int64_t height;
    int16_t *cells;
    // When set, each pixel's cell, noted as the pixels were reduced (rgb is
    // then not read).
    const uint16_t *ids = nullptr;
};

void quant_spread_error(QuantWork &work);
void quant_reduce_bits(QuantWork &work);
int quant_mark_cells(QuantWork &work);
int quant_sample_pass(QuantWork &work, int64_t step, int64_t total, int next);
void quant_build_palette(QuantWork &work);
int quant_cell_nearest(const PicRecord *pic, int r, int g, int b);
void quant_fill_cells(QuantWork &work);
void quant_map_pixels(const QuantWork &work, unsigned char *output);

// ---- remap (remap.cpp) -------------------------------------------------

// Nearest of palette entries 0..count-1 to an 8-bit colour by squared
// distance; the lowest index wins a tie, 0 when nothing is under 100,000.
int pal_nearest(const PicRecord *pic, int r, int g, int b, int count);

// ---- ordered dither (dither.cpp) ---------------------------------------

// Thresholds indexed by (row mod 16, column mod 16): 256 x k - 32767 for
// k = 0..255, placed by the 16 x 16 Bayer index matrix.
extern const int (&dither_matrix)[16][16];
void dither_row(const PicRecord *pic, unsigned char *output, int row);
void pic_fixed_palette(PicRecord *pic);
