// Run-length coded pixel data: RLE4, RLE8 and OS/2's 24-bit run-length.
//
// Codes, as the Windows bitmap documents define them: a count byte c > 0
// and a value repeat the value c times (RLE4: its two nibbles in turn; the
// 24-bit form: one pixel of three bytes, stored B, G, R); a zero byte starts
// an escape: 0 0 ends the line, 0 1 ends the picture, 0 2 dx dy moves right
// and up, and 0 n with n >= 3 is a literal run of n pixels, padded to an
// even number of bytes. Pixels outside the picture are dropped, and pixels
// no code reaches keep index 0 (black in the 24-bit form).
//
// Data that ends before the picture does (the stream runs out before an
// end-of-picture code, with pixels left that no code reached) still reads;
// the result says where the codes had got to.
#include "bmp/bmp_internal.h"
#include "core/alloc.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t stage_bytes = 64 * 1024;

enum class RleKind { four, eight, rgb };

// The next stored 24-bit pixel as R, G, B; false when the stream ends inside it.
bool next_rgb(BmpSource *src, unsigned char rgb[3]) {
    unsigned b = 0, g = 0, r = 0;
    if (!bmp_next_byte(src, &b) || !bmp_next_byte(src, &g) || !bmp_next_byte(src, &r)) return false;
    rgb[0] = static_cast<unsigned char>(r);
    rgb[1] = static_cast<unsigned char>(g);
    rgb[2] = static_cast<unsigned char>(b);
    return true;
}

// An encoded run of `count` pixels at x of `row`, `n` of them inside the
// picture. False when the stream ends before its value.
bool encoded_run(BmpSource *src, RleKind kind, unsigned char *row, int64_t x, int64_t n) {
    if (kind == RleKind::rgb) {
        unsigned char rgb[3];
        if (!next_rgb(src, rgb)) return false;
        for (int64_t i = 0; i < n; ++i)
            std::memcpy(row + 3 * (x + i), rgb, 3);
        return true;
    }
    unsigned value = 0;
    if (!bmp_next_byte(src, &value)) return false;
    if (kind == RleKind::eight) {
        if (n > 0) std::memset(row + x, int(value), size_t(n));
    } else {
        const unsigned char nibble[2] = {static_cast<unsigned char>(value >> 4),
                                         static_cast<unsigned char>(value & 15)};
        for (int64_t i = 0; i < n; ++i)
            row[x + i] = nibble[i & 1];
    }
    return true;
}

// A literal run of `count` pixels at x of `row`, `n` of them inside the
// picture, with its filler byte. False when the stream ends inside it.
bool literal_run(BmpSource *src, RleKind kind, unsigned char *row, int64_t x, unsigned count,
                 int64_t n) {
    unsigned bytes = count;
    if (kind == RleKind::four) bytes = (count + 1) / 2;
    if (kind == RleKind::rgb) bytes = 3 * count;
    if (kind == RleKind::eight && src->end - src->pos >= bytes) {
        if (n > 0) std::memcpy(row + x, src->stage + src->pos, size_t(n));
        src->pos += bytes;
    } else if (kind == RleKind::rgb) {
        unsigned char rgb[3];
        for (unsigned i = 0; i < count; ++i) {
            if (!next_rgb(src, rgb)) return false;
            if (int64_t(i) < n) std::memcpy(row + 3 * (x + i), rgb, 3);
        }
    } else {
        unsigned byte = 0;
        for (unsigned i = 0; i < count; ++i) {
            if ((kind == RleKind::eight || (i & 1) == 0) && !bmp_next_byte(src, &byte))
                return false;
            const unsigned pixel = kind == RleKind::eight ? byte : (i & 1) ? byte & 15 : byte >> 4;
            if (int64_t(i) < n) row[x + i] = static_cast<unsigned char>(pixel);
        }
    }
    // Runs are padded to a whole 16-bit word.
    unsigned filler = 0;
    return (bytes & 1) == 0 || bmp_next_byte(src, &filler);
}

// Decodes into a new picture buffer, or with `pic` null only walks the
// codes to find where they end (no picture is held; the staging area is the
// only allocation).
BmpReadResult decode_rle(FILE *stream, PicRecord *pic, const BmpHeader &header, RleKind kind) {
    const bool top_down = header.stored_height < 0;
    const bool keep = pic != nullptr;
    const int64_t width = keep ? pic->width : header.width;
    const int64_t height = keep       ? pic->height
                           : top_down ? -int64_t{header.stored_height}
                                      : header.stored_height;
    const int64_t pixel_bytes = kind == RleKind::rgb ? 3 : 1;
    // Pixels at or past `written` are dropped: none when only walking.
    const int64_t written = keep ? width : 0;
    int64_t row_bytes = 0;
    PicBuffer buffer;
    if (keep) {
        if (PicResult s = pic_size_mul(width, pixel_bytes, &row_bytes); !s.ok()) return s;
        if (PicResult s = buffer.allocate(height, row_bytes, int64_t(stage_bytes)); !s.ok())
            return s;
        std::memset(buffer.get(), 0, size_t(height * row_bytes));
    } else if (PicResult s = buffer.allocate(stage_bytes); !s.ok()) {
        return s;
    }
    unsigned char *pixels = buffer.get();

    BmpSource src;
    src.stream = stream;
    src.stage = keep ? pixels + height * row_bytes : pixels;
    src.stage_size = stage_bytes;
    src.at_end = !bmp_seek_data(stream, header.data_offset);

    // x counts pixels from the left, y stored rows from the first one; x
    // only grows by at most 255 a code, so it cannot overflow.
    int64_t x = 0;
    int64_t y = 0;
    unsigned char *row = keep ? pixels + (top_down ? 0 : height - 1) * row_bytes : pixels;
    auto move_to_row = [&](int64_t stored) {
        y = stored;
        if (keep && y < height) row = pixels + (top_down ? y : height - 1 - y) * row_bytes;
    };
    bool ended = false; // an end-of-picture code was read
    unsigned count = 0;
    unsigned value = 0;
    while (y < height && bmp_next_byte(&src, &count)) {
        if (count > 0) {
            const int64_t n = std::clamp<int64_t>(written - x, 0, count);
            if (!encoded_run(&src, kind, row, x, n)) break;
            x += count;
            continue;
        }
        if (!bmp_next_byte(&src, &value)) break;
        if (value == 0) {
            x = 0;
            move_to_row(y + 1);
        } else if (value == 1) {
            ended = true;
            break;
        } else if (value == 2) {
            unsigned dx = 0;
            unsigned dy = 0;
            if (!bmp_next_byte(&src, &dx) || !bmp_next_byte(&src, &dy)) break;
            x += dx;
            move_to_row(y + dy);
        } else {
            const int64_t n = std::clamp<int64_t>(written - x, 0, value);
            if (!literal_run(&src, kind, row, x, value, n)) break;
            x += value;
        }
    }
    bmp_source_unread(&src);
    BmpReadResult result;
    // Short: the data ran out with pixels left that no code had reached
    // (the last row filled to its end counts as whole).
    if (!ended && y < height && !(y == height - 1 && x >= width)) {
        result.short_row = y;
        result.short_pixel = std::min(x, width);
    }
    if (keep) pic->pixels = buffer.release();
    return result;
}

} // namespace

BmpReadResult bmp_decode_rle8(FILE *stream, PicRecord *pic, const BmpHeader &header) {
    return decode_rle(stream, pic, header, RleKind::eight);
}

BmpReadResult bmp_decode_rle4(FILE *stream, PicRecord *pic, const BmpHeader &header) {
    return decode_rle(stream, pic, header, RleKind::four);
}

BmpReadResult bmp_decode_rle24(FILE *stream, PicRecord *pic, const BmpHeader &header) {
    return decode_rle(stream, pic, header, RleKind::rgb);
}

BmpReadResult bmp_scan_rle(FILE *stream, const BmpHeader &header) {
    const RleKind kind = header.bits == 4   ? RleKind::four
                         : header.bits == 8 ? RleKind::eight
                                            : RleKind::rgb;
    return decode_rle(stream, nullptr, header, kind);
}
