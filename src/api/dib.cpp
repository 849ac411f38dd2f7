// Packed device-independent bitmaps in global memory: LoadAsDIB, LoadAsDIB2,
// FreeBitmapMemory.
#include "api/api.h"
#include "api/tool_api.h"

#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/export_guard.h"
#include "core/record.h"
#include "core/status.h"
#include "formats/formats.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int64_t dib_header_bytes = 40;
// Every block ends with 1024 spare bytes after the rows (zeroed here).
constexpr int64_t dib_spare_bytes = 1024;

void put_le(unsigned char *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Bytes of a record's packed DIB (a 4-bit picture counted as 8-bit): header,
// colour table and rows, plus `extra`.
PicResult dib_size(const PicRecord *pic, int64_t extra, int64_t *size) {
    const int bits = pic->bits == 4 ? 8 : pic->bits;
    const int colours = pic->colours < 0 ? 0 : (pic->colours > 256 ? 256 : pic->colours);
    if (pic->width <= 0 || pic->height <= 0) return PicStatus::bad_size;
    return pic_buffer_bytes(pic->height, pic_padded_stride(bits, pic->width),
                            dib_header_bytes + 4 * int64_t{colours} + extra, size);
}

// The read options are taken and, as by Pic_Read, not used.
PicResult load_as_dib(const char *name, PicRecord *pic, void *&block) {
    if (name == nullptr || pic == nullptr) return PicStatus::bad_argument;
    // A record still holding an older picture must not be exported when this
    // read fails: judge by the read's own status, which also covers the pixels.
    if (PicResult s = pic_read(name, pic); !s.ok()) return s;
    const PicResult packed = pic_pack_dib(pic, &block);
    pic_release(pic);
    return packed;
}

void *load_as_dib_export(const char *name, PicRecord *pic) noexcept {
    return pic_export<void *>([&](void *&block) { return load_as_dib(name, pic, block); },
                              [&]() -> void * {
                                  if (pic != nullptr) pic_release(pic);
                                  return nullptr;
                              });
}

} // namespace

PicResult pic_pack_dib(PicRecord *pic, void **result) {
    if (pic->pixels == nullptr) return PicStatus::no_picture;
    if (pic->bits != 1 && pic->bits != 4 && pic->bits != 8 && pic->bits != 24)
        return {PicStatus::unsupported_depth, pic->bits};
    // A DIB with a positive height stores the bottom row first. The rows are
    // taken from the bottom up rather than flipped in place: the flip needs
    // a row of memory and, without it, would leave the block upside down.
    if (pic->bits == 4) pic->bits = 8; // one index per byte in memory already

    const int64_t width = pic->width;
    const int64_t height = pic->height;
    const int64_t data = pic_row_bytes(pic->bits, width);
    const int64_t stride = pic_padded_stride(pic->bits, width);
    const int colours = pic->colours < 0 ? 0 : (pic->colours > 256 ? 256 : pic->colours);
    int64_t size = 0;
    if (PicResult s = dib_size(pic, dib_spare_bytes, &size); !s.ok()) return s;
    // The block's rows are held beside the picture until the call ends; its
    // header, palette and spare bytes are not counted.
    const int64_t rows_bytes = height * stride;
    if (PicResult s = pic_budget_reserve(rows_bytes); !s.ok()) return s;
    auto *block = static_cast<unsigned char *>(platform_global_alloc(static_cast<size_t>(size)));
    if (block == nullptr) {
        pic_budget_unreserve(rows_bytes);
        return PicStatus::out_of_memory;
    }

    std::memset(block, 0, static_cast<size_t>(dib_header_bytes));
    put_le(block + 0, 40, 4);
    put_le(block + 4, static_cast<uint32_t>(pic->width), 4);
    put_le(block + 8, static_cast<uint32_t>(pic->height), 4);
    put_le(block + 12, 1, 2);
    put_le(block + 14, static_cast<uint32_t>(pic->bits), 2);
    // A colour-table length of 0 tells a reader the depth's full table (2,
    // 256) or none (24 bits). Where the table written is another length (a
    // 4-bit picture's 16 entries under 8 bits, an 8-bit picture of fewer
    // colours), the length is given, or Windows' own readers would take
    // rows from inside the table.
    const int assumed = pic->bits <= 8 ? 1 << pic->bits : 0;
    if (colours != assumed) put_le(block + 32, static_cast<uint32_t>(colours), 4);

    unsigned char *out = block + dib_header_bytes;
    out += bmp_put_palette(pic, colours, out);

    const size_t data_bytes = static_cast<size_t>(data);
    const size_t fill = static_cast<size_t>(stride - data);
    for (int64_t y = 0; y < height; ++y, out += stride) {
        const unsigned char *row = pic->pixels + (height - 1 - y) * data;
        if (pic->bits == 24) {
            for (size_t x = 0; x < data_bytes; x += 3) {
                out[x] = row[x + 2];
                out[x + 1] = row[x + 1];
                out[x + 2] = row[x];
            }
        } else {
            std::memcpy(out, row, data_bytes);
        }
        std::memset(out + data_bytes, 0, fill);
    }
    std::memset(out, 0, static_cast<size_t>(dib_spare_bytes));
    *result = block;
    return PicStatus::ok;
}

void *LoadAsDIB(const char *name, PicRecord *pic) noexcept { return load_as_dib_export(name, pic); }

void *LoadAsDIB2(const char *name, PicRecord *pic, int, int) noexcept {
    return load_as_dib_export(name, pic);
}

int64_t dib_bytes(const PicRecord *pic) {
    int64_t size = 0;
    if (pic == nullptr || depth_bit(pic->bits) == 0 || !dib_size(pic, 0, &size).ok()) return -1;
    return size;
}

void FreeBitmapMemory(void *block) noexcept {
    if (block != nullptr) platform_global_free(block);
}
