/*
 * Clears, releases, measures, checks and rearranges picture records in place. The size functions
 * build on pic_row_bytes, whose 0 for an unknown depth makes its callers refuse or do nothing.
 * Release ends in pic_clear, so the pointers are null afterwards, while size and depth stay as
 * they were.
 */
#include "core/record.h"

#include "core/alloc.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

thread_local PicRecord aux_pic;

PicRecord *pic_clear(PicRecord *pic) {
    pic->pixels = nullptr;
    pic->out_file = nullptr;
    pic->in_file = nullptr;
    pic->lib4 = nullptr;
    pic->lib3 = nullptr;
    pic->lib2 = nullptr;
    pic->lib1 = nullptr;
    return pic;
}

// Frees only what is held; the nulls left by pic_clear make a second release do nothing.
PicRecord *pic_release(PicRecord *pic) {
    if (pic->pixels != nullptr) pic_free(pic->pixels);
    if (pic->in_file != nullptr) std::fclose(pic->in_file);
    if (pic->out_file != nullptr) std::fclose(pic->out_file);
    PicModule *slots[] = {&pic->lib1, &pic->lib2, &pic->lib3, &pic->lib4};
    for (PicModule *slot : slots)
        if (*slot != nullptr) platform_unload_module(*slot);
    return pic_clear(pic);
}

int64_t pic_row_bytes(int bits, int64_t width) {
    switch (bits) {
    case 1: return (width + 7) / 8;
    case 4:
    // 4-bit pixels take a whole byte each in memory, so a row of 10 pixels is 10 bytes, against 2
    // at 1 bit.
    case 8: return width;
    case 24: return width * 3;
    default: return 0;
    }
}

PicResult pic_check(const PicRecord *pic, std::initializer_list<int> accepted) {
    bool taken = false;
    for (int bits : accepted)
        if (bits == pic->bits) taken = true;
    // Depth is tested first, so a record with both a refused depth and no pixels reports the
    // depth.
    if (!taken) return {PicStatus::unsupported_depth, pic->bits};
    if (pic->pixels == nullptr) return PicStatus::no_picture;
    if (pic->width < 1 || pic->height < 1) return PicStatus::bad_size;
    return PicStatus::ok;
}

PicResult pic_picture_bytes(const PicRecord *pic, int64_t *bytes) {
    const int64_t row = pic_row_bytes(pic->bits, pic->width);
    // A width of zero or less lands here too, and is reported as too large.
    if (row <= 0) return pic_too_large();
    return pic_buffer_bytes(pic->height, row, 0, bytes);
}

void pic_hold_picture(const PicRecord *pic) {
    if (pic == nullptr || pic->pixels == nullptr || pic->height <= 0) return;
    const int64_t row = pic_row_bytes(pic->bits, pic->width);
    if (row <= 0) return;
    // A caller's record may claim any size: the charge saturates instead.
    constexpr int64_t most = INT64_MAX / 4;
    // Dividing the ceiling by the height tests the product without computing it, so the test
    // cannot overflow.
    pic_budget_adopt(pic->pixels, row > most / pic->height ? most : row * pic->height);
}

PicResult pic_flip_rows(PicRecord *pic) {
    const int64_t row = pic_row_bytes(pic->bits, pic->width);
    if (row <= 0 || pic->pixels == nullptr || pic->height < 2) return PicStatus::ok;
    PicBuffer temp;
    if (PicResult s = temp.allocate(static_cast<size_t>(row) + 24); !s.ok()) return s;
    const size_t n = static_cast<size_t>(row);
    // An odd middle row stays put: 5 rows swap 0 with 4 and 1 with 3.
    for (int64_t i = 0; i < pic->height / 2; ++i) {
        unsigned char *top = pic->pixels + i * row;
        unsigned char *bottom = pic->pixels + (pic->height - 1 - i) * row;
        std::memcpy(temp.get(), top, n);
        std::memcpy(top, bottom, n);
        std::memcpy(bottom, temp.get(), n);
    }
    return PicStatus::ok;
}

PicResult pic_swap_rb(PicRecord *pic) {
    // Only 24-bit pictures have channels to swap; the others are refused.
    if (pic->bits != 24) return {PicStatus::unsupported_depth, pic->bits};
    if (pic->pixels == nullptr || pic->width <= 0 || pic->height <= 0) return PicStatus::ok;
    const size_t count = static_cast<size_t>(pic->width) * static_cast<size_t>(pic->height);
    unsigned char *p = pic->pixels;
    for (size_t i = 0; i < count; ++i, p += 3) {
        unsigned char r = p[0];
        p[0] = p[2];
        p[2] = r;
    }
    return PicStatus::ok;
}
