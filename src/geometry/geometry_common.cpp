#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

int geo_pixel_bytes(int bits) {
    switch (bits) {
    case 4:
    case 8: return 1;
    case 24: return 3;
    default: return 0;
    }
}

bool geo_check_source(const PicRecord *pic) {
    if (pic->pixels == nullptr) {
        pic_set_status(PicStatus::no_picture);
        return false;
    }
    if (pic->width < 1 || pic->height < 1) {
        pic_set_status(PicStatus::bad_size);
        return false;
    }
    const int64_t row = pic_row_bytes(pic->bits, pic->width);
    if (row <= 0) {
        pic_set_status(PicStatus::unsupported_depth, pic->bits);
        return false;
    }
    if (pic_buffer_bytes(pic->height, row) < 0) {
        pic_set_status(PicStatus::too_large);
        return false;
    }
    return true;
}

unsigned char *geo_new_buffer(int64_t rows, int64_t row_bytes, bool zero) {
    const int64_t bytes = pic_buffer_bytes(rows, row_bytes);
    if (bytes < 0) {
        pic_set_status(PicStatus::too_large);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(bytes);
    void *block = zero ? pic_calloc(size) : pic_alloc(size);
    if (block == nullptr) pic_set_status(PicStatus::out_of_memory);
    return static_cast<unsigned char *>(block);
}

void geo_install(PicRecord *pic, unsigned char *pixels, int width, int height) {
    pic_free(pic->pixels);
    pic->pixels = pixels;
    pic->width = width;
    pic->height = height;
    pic_set_status(PicStatus::ok);
}

bool geo_resize_check(const PicRecord *pic, int new_width, int new_height) {
    if (new_width < 1 || new_height < 1) {
        pic_set_status(PicStatus::bad_argument);
        return false;
    }
    return geo_check_source(pic);
}

size_t *geo_column_table(int new_width, int extra, double scale, int width, int step) {
    // Positions -extra .. new_width - 1 + extra.
    const int64_t count = pic_size_add(new_width, 2 * static_cast<int64_t>(extra));
    const int64_t bytes = pic_size_mul(count, static_cast<int64_t>(sizeof(size_t)));
    if (count < 0 || bytes < 0) {
        pic_set_status(PicStatus::too_large);
        return nullptr;
    }
    auto *cols = static_cast<size_t *>(pic_alloc(static_cast<size_t>(bytes)));
    if (cols == nullptr) {
        pic_set_status(PicStatus::out_of_memory);
        return nullptr;
    }
    for (int64_t i = 0; i < count; ++i)
        cols[i] = static_cast<size_t>(geo_source_pos(i - extra, scale, width)) *
                  static_cast<size_t>(step);
    return cols;
}
