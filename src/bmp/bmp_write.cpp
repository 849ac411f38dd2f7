// BMP writer: an uncompressed Windows bitmap with a 40-byte information
// header, the palette, and the rows bottom row first, each padded to a
// multiple of 4 bytes. Rows are built in a work area and written in
// batches; bmp_save writes through a temporary sibling so that a failed
// save leaves no partial file and keeps an existing one.
#include "bmp/bmp.h"
#include "bmp/bmp_internal.h"
#include "core/alloc.h"
#include "core/budget.h"
#include "core/fileio.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"
#include "core/write_behind.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t headers_bytes = 14 + 40;
// Stored rows built per write.
constexpr int64_t batch_target_bytes = 256 * 1024;

void put16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

size_t bmp_put_palette(const PicRecord *pic, int entries, unsigned char *out) {
    for (int i = 0; i < entries; ++i, out += 4) {
        out[0] = pic->palette[i][2];
        out[1] = pic->palette[i][1];
        out[2] = pic->palette[i][0];
        out[3] = 0;
    }
    return 4 * size_t(entries);
}

namespace {

// File header, information header and palette quads.
size_t build_headers(unsigned char *out, const PicRecord *pic, int entries) {
    std::memset(out, 0, headers_bytes);
    out[0] = 'B';
    out[1] = 'M';
    // File size, image size and colours used stay 0: the palette's length
    // is given by the pixel-data offset alone.
    put32(out + 10, uint32_t(headers_bytes + 4 * size_t(entries)));
    put32(out + 14, 40);
    put32(out + 18, uint32_t(pic->width));
    put32(out + 22, uint32_t(pic->height));
    put16(out + 26, 1);
    put16(out + 28, uint32_t(pic->bits));
    put32(out + 38, 1); // 1 pixel per metre, both ways
    put32(out + 42, 1);
    return headers_bytes + bmp_put_palette(pic, entries, out + headers_bytes);
}

void pack_nibbles(const unsigned char *row, unsigned char *stored, int width) {
    const size_t pairs = size_t(width) / 2;
    for (size_t i = 0; i < pairs; ++i)
        stored[i] = static_cast<unsigned char>((row[2 * i] & 15) << 4 | (row[2 * i + 1] & 15));
    if (width & 1) stored[pairs] = static_cast<unsigned char>((row[width - 1] & 15) << 4);
}

// Removes the temporary output unless the save reached its commit, so no
// way out of bmp_save (an exception included) leaves a partial file.
struct OutputGuard {
    PicOutput *out;
    bool done = false;
    ~OutputGuard() {
        if (!done) pic_output_abort(out);
    }
};

// The record's own rows, in place.
PicResult record_rows(void *context, int64_t first, int64_t, unsigned char *, BmpRows *rows) {
    const auto *pic = static_cast<const PicRecord *>(context);
    const int64_t row = pic_row_bytes(pic->bits == 2 ? 4 : pic->bits, pic->width);
    *rows = {pic->pixels + first * row, row};
    return PicStatus::ok;
}

PicResult write_rows(FILE *stream, PicRecord *pic, const BmpRowSource &source) {
    if (stream == nullptr) stream = pic->out_file;
    if (stream == nullptr) return PicStatus::bad_argument;
    const int bits = pic->bits == 2 ? 4 : pic->bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return {PicStatus::unsupported_depth, pic->bits};
    if (pic->width <= 0 || pic->height <= 0) return PicStatus::bad_size;
    if (pic->colours < 0 || pic->colours > 256) return PicStatus::bad_argument;

    const int width = pic->width;
    const int64_t height = pic->height;
    const int64_t row = pic_row_bytes(bits, width);
    const int64_t stored_row = pic_padded_stride(bits, width);
    const int entries = bits == 24 ? 0 : pic->colours;
    int64_t checked = 0;
    if (PicResult s = pic_buffer_bytes(height, row, 0, &checked); !s.ok()) return s;
    // The file's pixel data, rows padded, is what the call's budget counts
    // as written; the headers and palette are not.
    int64_t file_pixels = 0;
    if (PicResult s = pic_buffer_bytes(height, stored_row, 0, &file_pixels); !s.ok()) return s;
    if (PicResult s = pic_budget_room_to_write(file_pixels); !s.ok()) return s;
    // Fewer rows per batch when the call's budget has less room left.
    const int64_t per_row = stored_row + (source.needs_area ? row : 0);
    const int64_t room = pic_budget_room();
    int64_t batch_rows =
        std::clamp<int64_t>(std::min(batch_target_bytes, room) / per_row, 1, height);
    if (source.batch_rows > 0)
        batch_rows = std::clamp<int64_t>(std::min(source.batch_rows, room / per_row), 1, height);
    PicBuffer buffer, area_buffer, second;
    if (PicResult s = buffer.allocate(batch_rows, stored_row, 0); !s.ok()) return s;
    if (source.needs_area)
        if (PicResult s = area_buffer.allocate(batch_rows, row, 0); !s.ok()) return s;
    // Rows that take work to make are written behind it where the call may
    // use threads, from a second buffer (none when there is no room for one).
    PicWriteBehind behind;
    const bool writes_behind =
        source.made_behind && batch_rows < height && pic_thread_count() > 1 &&
        second.allocate(batch_rows, stored_row, 0).ok() && pic_write_behind_start(&behind, stream);
    unsigned char *buffers[2] = {buffer.get(), writes_behind ? second.get() : buffer.get()};

    pic->bits = bits;
    unsigned char table[headers_bytes + 4 * 256];
    const size_t head = build_headers(table, pic, entries);
    pic_budget_headers(head);
    bool ok = pic_fwrite(table, 1, head, stream) == head;

    for (int64_t first = 0, batch = 0; ok && first < height; first += batch_rows, ++batch) {
        unsigned char *work = buffers[batch & 1];
        const int64_t count = std::min(batch_rows, height - first);
        // Stored rows first .. first + count - 1 are picture rows
        // height - first - 1 down to height - first - count.
        const int64_t top = height - first - count;
        BmpRows rows{};
        if (PicResult s = source.rows(source.context, top, count, area_buffer.get(), &rows);
            !s.ok())
            return s;
        const size_t bytes = size_t(count * stored_row);
        if (source.stored_padded && !writes_behind && rows.stride == -stored_row) {
            const unsigned char *lying = rows.base + (count - 1) * rows.stride;
            ok = pic_fwrite(lying, 1, bytes, stream) == bytes;
            continue;
        }
        for (int64_t j = 0; j < count; ++j) {
            const unsigned char *src = rows.base + (count - 1 - j) * rows.stride;
            unsigned char *dst = work + j * stored_row;
            switch (bits) {
            case 4: pack_nibbles(src, dst, width); break;
            case 24:
                if (source.stored_form || source.stored_padded)
                    std::memcpy(dst, src, size_t(row));
                else
                    bmp_swap_bgr(src, dst, width);
                break;
            default: std::memcpy(dst, src, size_t(row)); break;
            }
            const int64_t used = bits == 4 ? (int64_t(width) + 1) / 2 : row;
            std::memset(dst + used, 0, size_t(stored_row - used));
        }
        ok = writes_behind ? pic_write_behind(&behind, work, bytes)
                           : pic_fwrite(work, 1, bytes, stream) == bytes;
    }
    if (writes_behind && !pic_write_behind_finish(&behind)) ok = false;
    return ok ? PicStatus::ok : pic_budget_write_failure();
}

// Writes through an output of `name` that takes the target's place only
// when `write` succeeded.
template <typename Write> PicResult save_through(const char *name, PicRecord *pic, Write write) {
    if (name == nullptr) return PicStatus::create_failed;
    PicOutput out;
    if (PicResult s = pic_output_open(&out, name); !s.ok()) return s;
    OutputGuard guard{&out};
    pic->out_file = out.stream;
    const PicResult written = write(out.stream);
    pic->out_file = nullptr;
    if (!written.ok()) return written;
    guard.done = true;
    return pic_output_commit(&out);
}

} // namespace

PicResult bmp_write(FILE *stream, PicRecord *pic) {
    if (pic->pixels == nullptr && (stream != nullptr || pic->out_file != nullptr))
        return PicStatus::no_picture;
    return write_rows(stream, pic, BmpRowSource{pic, record_rows, false, 0});
}

PicResult bmp_save(const char *name, PicRecord *pic) {
    return save_through(name, pic, [pic](FILE *stream) { return bmp_write(stream, pic); });
}

PicResult bmp_save_rows(const char *name, PicRecord *pic, const BmpRowSource &source) {
    return save_through(name, pic, [&](FILE *stream) { return write_rows(stream, pic, source); });
}
