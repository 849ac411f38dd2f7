// Record operations shared by every subsystem.
#pragma once

#include "core/status.h"
#include "tivra1.h"

#include <cstdint>
#include <initializer_list>

PicRecord *pic_clear(PicRecord *pic);
PicRecord *pic_release(PicRecord *pic);
// Reverses the row order; out_of_memory (and nothing changed) when its
// one-row work area cannot be had. A record without rows is left as it is.
PicResult pic_flip_rows(PicRecord *pic);
// Exchanges the first and third byte of every 24-bit pixel; other depths
// are left as they are.
PicResult pic_swap_rb(PicRecord *pic);

// Whether an operation can work on the record: unsupported_depth (with the
// depth) when `accepted` does not hold its depth, no_picture without pixels,
// bad_size when the width or height is below 1.
PicResult pic_check(const PicRecord *pic, std::initializer_list<int> accepted);
// Bytes of the record's whole picture (height x unpadded row); too_large
// when that does not fit the pixel-byte limit or the depth has no row size.
PicResult pic_picture_bytes(const PicRecord *pic, int64_t *bytes);

// Counts the picture a caller hands an in-memory export as held by the
// call's budget, so what the call allocates beside it is judged with it.
void pic_hold_picture(const PicRecord *pic);

// The second record of bmpremap, bmpinsert and bmpmerge: one per thread,
// all zero when the thread first uses it. Its size, depth and palette carry
// over from one of those calls to the next on the same thread, and a
// progress callback that calls back into them meets the same record; other
// threads never see it.
extern thread_local PicRecord aux_pic;

// Bytes of one unpadded in-memory row for a depth (1, 4, 8, 24); 0 for any
// other depth. Computed in 64 bits: callers check it against the limits.
int64_t pic_row_bytes(int bits, int64_t width);
// Bytes of one stored row padded to a multiple of four, as BMP files and
// DIBs keep them; `bits` is the stored bit count. Computed in 64 bits.
constexpr int64_t pic_padded_stride(int bits, int64_t width) {
    return (width * bits + 31) / 32 * 4;
}

inline void pic_progress(const PicRecord *pic, int done, int total) {
    if (pic->progress != nullptr) pic->progress(done, total);
}
