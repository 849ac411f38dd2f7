#include "filters/frame.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

bool filter_frame(const PicRecord *pic, FilterFrame *frame) {
    if (pic->bits != 24) {
        pic_set_status(PicStatus::unsupported_depth, pic->bits);
        return false;
    }
    if (pic->pixels == nullptr) {
        pic_set_status(PicStatus::no_picture);
        return false;
    }
    if (pic->width < 1 || pic->height < 1) {
        pic_set_status(PicStatus::bad_size);
        return false;
    }
    const int64_t row = pic_row_bytes(24, pic->width);
    const int64_t total = pic_buffer_bytes(pic->height, row);
    if (row <= 0 || total <= 0) {
        pic_set_status(PicStatus::too_large);
        return false;
    }
    frame->width = pic->width;
    frame->height = pic->height;
    frame->row = static_cast<size_t>(row);
    frame->total = static_cast<size_t>(total);
    return true;
}
