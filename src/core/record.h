// Record operations shared by every subsystem.
#pragma once

#include "tivra1.h"

#include <cstdint>

PicRecord *pic_clear(PicRecord *pic);
PicRecord *pic_release(PicRecord *pic);
void pic_flip_rows(PicRecord *pic);
void pic_swap_rb(PicRecord *pic);

// The library's second record, used by bmpremap, bmpinsert and bmpmerge.
extern PicRecord aux_pic;

// Bytes of one unpadded in-memory row for a depth (1, 4, 8, 24); 0 for any
// other depth. Computed in 64 bits: callers check it against the limits.
int64_t pic_row_bytes(int bits, int64_t width);

inline void pic_progress(const PicRecord *pic, int done, int total) {
    if (pic->progress != nullptr) pic->progress(done, total);
}
