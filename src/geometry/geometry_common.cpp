/*
 * Supplies the steps the geometry operations share: check the source record, work out sample
 * columns and budget room, and finally swap the finished pixels into the record. The checks leave
 * the record unchanged; only geo_install modifies it, so an operation calls it last, once nothing
 * can fail any more.
 */
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/budget.h"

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

// The byte count itself is dropped; only the status of computing it matters.
PicResult geo_check_source(const PicRecord *pic, std::initializer_list<int> accepted) {
    if (PicResult s = pic_check(pic, accepted); !s.ok()) return s;
    int64_t bytes = 0;
    return pic_picture_bytes(pic, &bytes);
}

PicRowsView pic_rows_view(const PicRecord *pic) {
    return {pic->pixels, static_cast<ptrdiff_t>(pic_row_bytes(pic->bits, pic->width))};
}

// Reads the record without a null test, so `pic` must be valid; its pixels may be null.
bool geo_shape_ok(const PicRecord *pic, std::initializer_list<int> accepted) {
    bool taken = false;
    for (int bits : accepted)
        if (bits == pic->bits) taken = true;
    int64_t bytes = 0;
    return taken && pic->width >= 1 && pic->height >= 1 && pic_picture_bytes(pic, &bytes).ok();
}

// With held = 1,000,000 and row_bytes = 3,000 the room must be at least 1,000,000 + 524,288 + 4 x
// 3,000 = 1,536,288. Dividing the rest by 4 avoids overflow from multiplying a large row size.
bool geo_room_for(int64_t held, int64_t row_bytes) {
    // A writer batches up to 256 KiB of rows (at least one) in two areas.
    constexpr int64_t writer_bytes = 512 * 1024;
    const int64_t room = pic_budget_room();
    if (held < 0 || row_bytes < 0 || held > room) return false;
    const int64_t rest = room - held;
    return rest >= writer_bytes && (rest - writer_bytes) / 4 >= row_bytes;
}

// The record takes ownership through release(), so `pixels` no longer owns the block. The old
// pixels are gone afterwards, and the depth stays as it was.
void geo_install(PicRecord *pic, PicBuffer &pixels, int width, int height) {
    pic_free(pic->pixels);
    pic->pixels = pixels.release();
    pic->width = width;
    pic->height = height;
}

PicResult geo_resize_check(const PicRecord *pic, int new_width, int new_height,
                           std::initializer_list<int> accepted) {
    if (new_width < 1 || new_height < 1) return PicStatus::bad_argument;
    return geo_check_source(pic, accepted);
}

PicResult geo_column_table(PicBuffer *table, int new_width, int extra, double scale, int width,
                           int step) {
    int64_t count = 0;
    int64_t bytes = 0;
    if (PicResult s = pic_size_add(new_width, 2 * static_cast<int64_t>(extra), &count); !s.ok())
        return s;
    if (PicResult s = pic_size_mul(count, static_cast<int64_t>(sizeof(size_t)), &bytes); !s.ok())
        return s;
    if (PicResult s = table->allocate(static_cast<size_t>(bytes)); !s.ok()) return s;
    auto *cols = table->as<size_t>();
    // For width 2, new_width 4, extra 1, scale 0.5 and step 3, positions -1 to 4 give 0, 0, 3, 3,
    // 3, 3: the extra entries fall on the edge columns.
    for (int64_t i = 0; i < count; ++i)
        cols[i] = static_cast<size_t>(geo_source_pos(i - extra, scale, width)) *
                  static_cast<size_t>(step);
    return PicStatus::ok;
}
