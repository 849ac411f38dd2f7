// Run-length coded 24-bit pixel data (OS/2 2.x compression 4).
//
// The codes are those of RLE8 with three-byte pixels, stored B, G, R: a
// count byte c > 0 and one pixel repeat that pixel c times; a zero byte
// starts an escape: 0 0 ends the line, 0 1 ends the picture, 0 2 dx dy
// moves right and up, and 0 n with n >= 3 is a literal run of n pixels
// (3n bytes), padded to an even number of bytes. Pixels outside the
// picture are dropped, and pixels no code reaches stay black.
#include "bmp/bmp_internal.h"
#include "core/alloc.h"

#include <cstring>

namespace {

constexpr size_t stage_bytes = 64 * 1024;

// The next stored pixel as R, G, B; false when the stream ends inside it.
bool next_pixel(BmpSource *src, unsigned char rgb[3]) {
    unsigned b = 0, g = 0, r = 0;
    if (!bmp_next_byte(src, &b) || !bmp_next_byte(src, &g) || !bmp_next_byte(src, &r)) return false;
    rgb[0] = static_cast<unsigned char>(r);
    rgb[1] = static_cast<unsigned char>(g);
    rgb[2] = static_cast<unsigned char>(b);
    return true;
}

} // namespace

PicResult bmp_decode_rle24(FILE *stream, PicRecord *pic, const BmpHeader &header) {
    const bool top_down = header.stored_height < 0;
    const int64_t width = pic->width;
    const int64_t height = pic->height;
    int64_t row_bytes = 0;
    if (PicResult s = pic_size_mul(width, 3, &row_bytes); !s.ok()) return s;
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(height, row_bytes, int64_t(stage_bytes)); !s.ok()) return s;
    unsigned char *pixels = buffer.get();
    std::memset(pixels, 0, size_t(height * row_bytes));

    BmpSource src;
    src.stream = stream;
    src.stage = pixels + height * row_bytes;
    src.stage_size = stage_bytes;
    src.at_end = !bmp_seek_data(stream, header.data_offset);

    // x counts pixels from the left, y stored rows from the first one; x
    // only grows by at most 255 a code, so it cannot overflow.
    int64_t x = 0;
    int64_t y = 0;
    unsigned char *row = pixels + (top_down ? 0 : height - 1) * row_bytes;
    auto move_to_row = [&](int64_t stored) {
        y = stored;
        if (y < height) row = pixels + (top_down ? y : height - 1 - y) * row_bytes;
    };
    unsigned count = 0;
    unsigned value = 0;
    unsigned char rgb[3];
    while (y < height && bmp_next_byte(&src, &count)) {
        if (count > 0) {
            // Encoded run: one pixel, repeated.
            if (!next_pixel(&src, rgb)) break;
            for (int64_t i = x; i < x + count && i < width; ++i)
                std::memcpy(row + 3 * i, rgb, 3);
            x += count;
            continue;
        }
        if (!bmp_next_byte(&src, &value)) break;
        if (value == 0) {
            x = 0;
            move_to_row(y + 1);
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            unsigned dx = 0;
            unsigned dy = 0;
            if (!bmp_next_byte(&src, &dx) || !bmp_next_byte(&src, &dy)) break;
            x += dx;
            move_to_row(y + dy);
        } else {
            // Literal run of `value` pixels.
            bool cut = false;
            for (unsigned i = 0; i < value; ++i) {
                if (!next_pixel(&src, rgb)) {
                    cut = true;
                    break;
                }
                if (x + i < width) std::memcpy(row + 3 * (x + i), rgb, 3);
            }
            if (cut) break;
            x += value;
            // Runs are padded to a whole 16-bit word.
            unsigned filler = 0;
            if ((value & 1) && !bmp_next_byte(&src, &filler)) break;
        }
    }
    bmp_source_unread(&src);
    pic->pixels = buffer.release();
    return PicStatus::ok;
}
