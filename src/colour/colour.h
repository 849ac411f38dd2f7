// Colour conversion: depth conversions, the adaptive quantiser and remap,
// the fixed-palette ordered dither. Pic_RGB24 and Pic_Dither are exported;
// inside the library pic_rgb24 and pic_dither do their work and return the
// status. Every operation returns ok or the reason it left the record as it
// was.
#pragma once

#include "core/status.h"
#include "tivra1.h"

#include <cstdint>

PicResult pic_rgb24(PicRecord *pic);
PicResult pic_dither(PicRecord *pic);
PicResult pic_to_grey(PicRecord *pic);
PicResult pic_to_mono(PicRecord *pic);
// Starts the calling thread's generator behind pic_to_mono again from
// `seed` (0: the state every thread starts from). Each thread has its own,
// kept from call to call, so a thread's 1-bit pictures depend only on the
// calls made on it; a caller that wants one picture's bytes to depend on
// that picture alone seeds before each.
void pic_mono_seed(uint32_t seed);
PicResult pic_invert_mono(PicRecord *pic);
// pic_to_grey, then every pixel of an 8-bit result 255. When the grey
// conversion fails on an 8-bit picture its pixels are still set to 255 and
// its palette kept; the conversion's status is returned either way.
PicResult pic_blank_grey(PicRecord *pic);
void pic_grey_ramp(PicRecord *pic);
// One row of 24-bit pixels to its grey bytes, as pic_to_grey makes them.
void pic_grey_row(const unsigned char *rgb, unsigned char *grey, int width);
// The same of a row stored B, G, R.
void pic_grey_row_bgr(const unsigned char *bgr, unsigned char *grey, int width);
// Expands a 1-bit picture to 24 bits through its two palette entries (the
// exported Pic_RGB24 leaves 1-bit pictures alone). Other depths: as Pic_RGB24.
PicResult pic_expand_any(PicRecord *pic);
PicResult pic_quantise(PicRecord *pic);
// Where a step working on rows gets them: rows [first, first + count) of a
// 24-bit picture (top row 0) as R, G, B bytes into `to`, width x 3 bytes a
// row. Not ok, with the reason, when they cannot be had.
struct PicRowFeed {
    void *context;
    PicResult (*rows)(void *context, int64_t first, int64_t count, unsigned char *to);
};
// pic_quantise of a 24-bit picture that the record describes (size,
// palette) but does not hold: its rows come from `feed`, top row first a
// batch at a time, and `work_area` (width x height x 2 bytes) receives each
// pixel's reduced colour, then in its first width x height bytes the
// indices, top row first. The record's palette gets the entries, and nothing
// else of it changes. Reports no progress. The allocation's reason when its
// other work areas cannot be had, the feed's when the feed fails (the palette
// as it was either way).
PicResult pic_quantise_rows(PicRecord *pic, const PicRowFeed &feed, unsigned char *work_area);
// palette: null, or 256 R, G, B entries copied into the record first.
PicResult pic_remap(PicRecord *pic, const unsigned char *palette, int count);
