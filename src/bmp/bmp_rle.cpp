// Run-length coded 4- and 8-bit pixel data (RLE4, RLE8).
//
// Codes, as the Windows bitmap documents define them: a count byte c > 0
// and a value repeat the value c times (RLE4: its two nibbles in turn); a
// zero byte starts an escape: 0 0 ends the line, 0 1 ends the picture,
// 0 2 dx dy moves right and up, and 0 n with n >= 3 is a literal run of n
// pixels, padded to an even number of bytes. Pixels outside the picture are
// dropped, and pixels no code reaches keep index 0.
#include "bmp/bmp_internal.h"
#include "core/alloc.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t stage_bytes = 64 * 1024;

PicResult decode_rle(FILE *stream, PicRecord *pic, const BmpHeader &header, bool four_bit) {
    const bool top_down = header.stored_height < 0;
    const int64_t width = pic->width;
    const int64_t height = pic->height;
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(height, width, int64_t(stage_bytes)); !s.ok()) return s;
    unsigned char *pixels = buffer.get();
    std::memset(pixels, 0, size_t(height * width));

    BmpSource src;
    src.stream = stream;
    src.stage = pixels + height * width;
    src.stage_size = stage_bytes;
    src.at_end = !bmp_seek_data(stream, header.data_offset);

    // x counts pixels from the left, y stored rows from the first one; x
    // only grows by at most 255 a code, so it cannot overflow.
    int64_t x = 0;
    int64_t y = 0;
    unsigned char *row = pixels + (top_down ? 0 : height - 1) * width;
    auto move_to_row = [&](int64_t stored) {
        y = stored;
        if (y < height) row = pixels + (top_down ? y : height - 1 - y) * width;
    };
    unsigned count = 0;
    unsigned value = 0;
    while (y < height && bmp_next_byte(&src, &count) && bmp_next_byte(&src, &value)) {
        if (count > 0) {
            // Encoded run.
            const int64_t n = std::clamp<int64_t>(width - x, 0, count);
            if (!four_bit) {
                if (n > 0) std::memset(row + x, int(value), size_t(n));
            } else {
                const unsigned char nibble[2] = {static_cast<unsigned char>(value >> 4),
                                                 static_cast<unsigned char>(value & 15)};
                for (int64_t i = 0; i < n; ++i)
                    row[x + i] = nibble[i & 1];
            }
            x += count;
        } else if (value == 0) {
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
            const unsigned bytes = four_bit ? (value + 1) / 2 : value;
            const int64_t n = std::clamp<int64_t>(width - x, 0, value);
            if (!four_bit && src.end - src.pos >= bytes) {
                if (n > 0) std::memcpy(row + x, src.stage + src.pos, size_t(n));
                src.pos += bytes;
            } else {
                unsigned byte = 0;
                bool cut = false;
                for (unsigned i = 0; i < value; ++i) {
                    if (!four_bit || (i & 1) == 0) {
                        if (!bmp_next_byte(&src, &byte)) {
                            cut = true;
                            break;
                        }
                    }
                    const unsigned pixel = !four_bit ? byte : (i & 1) ? byte & 15 : byte >> 4;
                    if (int64_t(i) < n) row[x + i] = static_cast<unsigned char>(pixel);
                }
                if (cut) break;
            }
            x += value;
            // Runs are padded to a whole 16-bit word.
            if (bytes & 1) {
                unsigned filler = 0;
                if (!bmp_next_byte(&src, &filler)) break;
            }
        }
    }
    bmp_source_unread(&src);
    pic->pixels = buffer.release();
    return PicStatus::ok;
}

} // namespace

PicResult bmp_decode_rle8(FILE *stream, PicRecord *pic, const BmpHeader &header) {
    return decode_rle(stream, pic, header, false);
}

PicResult bmp_decode_rle4(FILE *stream, PicRecord *pic, const BmpHeader &header) {
    return decode_rle(stream, pic, header, true);
}
