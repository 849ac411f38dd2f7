// Geometry: resize, crop, rotation. Pic_Crop and Pic_Rotate are exported;
// inside the library pic_crop and pic_rotate_quarter do their work. Every
// operation returns ok or the reason it left the record as it was.
#pragma once

#include "core/alloc.h"
#include "core/status.h"
#include "tivra1.h"

#include <cstddef>
#include <cstdint>

PicResult pic_resize(PicRecord *pic, int new_width, int new_height);
PicResult pic_rotate_angle(PicRecord *pic, double degrees);
PicResult pic_crop(PicRecord *pic, int x, int y, int w, int h);
PicResult pic_rotate_quarter(PicRecord *pic);
// True when pic_crop keeps column `x` as the first column of a picture of
// `bits` bits: 1-bit pictures are cropped from the byte holding column x.
bool pic_crop_exact(int bits, int x);

// The two special resize methods, chosen by pic_resize: nearest sample for
// 1-bit pictures (repacked eight pixels per byte) and the five-sample
// weighted average for 24-bit pictures that grow in either direction.
PicResult pic_resize_mono(PicRecord *pic, int new_width, int new_height);
PicResult pic_enlarge_rgb(PicRecord *pic, int new_width, int new_height);

// --- Results made row by row -----------------------------------------------
// For file-to-file work that writes a result as it is made instead of
// holding it whole. Each `_ready` function says whether the rows can be made
// for this source: only where the operation would succeed, the call's budget
// has room for everything the operation itself would hold (so a limit
// refuses the same calls either way) and the rows are byte for byte the
// operation's. The `_rows` functions then put rows [first, first + count) of
// the result (row 0 at the top) into `out`, one after another at the
// result's in-memory row size; the source record must stay as it is.

// Where a source's rows lie: row y at base + y * stride (a negative stride
// for rows kept bottom row first, as a file stores them). The turn and the
// tilt move whole pixels, so they work on B, G, R pixels as well.
struct PicRowsView {
    const unsigned char *base;
    ptrdiff_t stride;
};
PicRowsView pic_rows_view(const PicRecord *pic);

// Quarter turn: the result is height pixels wide and width pixels high.
// `also_held` is what the caller holds besides the call's budget as it
// stands (a picture read for the turn would be charged to it).
bool pic_quarter_rows_ready(const PicRecord *pic, int64_t also_held);
void pic_quarter_rows(const PicRecord *pic, PicRowsView source, int64_t first, int64_t count,
                      unsigned char *out);

// Shear rotation: the canvas size and, per source column, the rows it is
// lifted by and, per source row, the columns it is pushed by.
struct PicShearRows {
    int width = 0;
    int height = 0;
    PicBuffer steps; // int32: width lifts, then height pushes
    // No lift nor push grows by more than 1 from one column or row to the next.
    bool single_steps = false;
};
bool pic_shear_rows_ready(const PicRecord *pic, double degrees, int64_t also_held,
                          PicShearRows *plan);
void pic_shear_rows(const PicRecord *pic, PicRowsView source, const PicShearRows &plan,
                    int64_t first, int64_t count, unsigned char *out);

// Nearest-sample resize, as pic_resize does it; `also_held` as for crops
// below. Result row y samples source row pic_nearest_source_row(y).
struct PicNearestRows {
    int width = 0;
    int height = 0;
    PicBuffer cols; // source byte offset of each result column
};
bool pic_nearest_rows_ready(const PicRecord *pic, int new_width, int new_height, int64_t also_held,
                            PicNearestRows *plan);
int64_t pic_nearest_source_row(const PicRecord *pic, const PicNearestRows &plan, int64_t y);
void pic_nearest_row(const PicRecord *pic, const PicNearestRows &plan, const unsigned char *source,
                     unsigned char *out);

// Crop: `also_held` is what the caller holds besides the call's budget as it
// stands (a picture read whole for the crop would be charged to it). The
// rectangle's rows start `pic_crop_column` bytes into their source rows.
bool pic_crop_rows_ready(const PicRecord *pic, int x, int y, int w, int h, int64_t also_held);
size_t pic_crop_column(int bits, int x);
