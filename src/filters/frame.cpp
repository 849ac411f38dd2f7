/*
 * Checks depth and total size before filling the frame, so a refused picture leaves it untouched.
 */
#include "filters/frame.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

PicResult filter_frame(const PicRecord *pic, FilterFrame *frame) {
    if (PicResult s = pic_check(pic, {24}); !s.ok()) return s;
    int64_t total = 0;
    if (PicResult s = pic_picture_bytes(pic, &total); !s.ok()) return s;
    frame->width = pic->width;
    frame->height = pic->height;
    // Rows carry no padding: a width of 5 gives 15 bytes.
    frame->row = static_cast<size_t>(pic_row_bytes(24, pic->width));
    frame->total = static_cast<size_t>(total);
    return PicStatus::ok;
}
