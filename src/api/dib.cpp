// Packed device-independent bitmaps in global memory: LoadAsDIB, LoadAsDIB2,
// FreeBitmapMemory.
#include "api/api.h"
#include "api/tool_api.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"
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

// Sizes of the packed DIB of a record (a 4-bit picture counted as 8-bit).
struct DibLayout {
    int64_t data = -1;   // unpadded row
    int64_t stride = -1; // row padded to 4 bytes
    int colours = 0;     // colour-table entries
    int64_t bytes = -1;  // header, colour table and rows; -1: too large or no size
};

DibLayout dib_layout(const PicRecord *pic) {
    DibLayout layout;
    const int bits = pic->bits == 4 ? 8 : pic->bits;
    const int64_t width = pic->width;
    const int64_t height = pic->height;
    layout.data = pic_row_bytes(bits, width);
    layout.stride = pic_size_add(layout.data, 3) < 0 ? -1 : (layout.data + 3) / 4 * 4;
    layout.colours = pic->colours < 0 ? 0 : (pic->colours > 256 ? 256 : pic->colours);
    const int64_t rows = pic_buffer_bytes(height, layout.stride);
    if (width <= 0 || height <= 0 || layout.stride < 0 || rows < 0) return layout;
    layout.bytes = pic_size_add(rows, dib_header_bytes + 4 * int64_t{layout.colours});
    return layout;
}

void *load_as_dib(const char *name, PicRecord *pic, int read1, int read2) {
    if (name == nullptr || pic == nullptr) return nullptr;
    // A record still holding an older picture must not be exported when this
    // read fails: judge by the read's own result as well as by the pixels.
    if (Pic_Read(name, pic, read1, read2) != 1 || pic->pixels == nullptr) return nullptr;
    void *block = pic_pack_dib(pic);
    pic_release(pic);
    return block;
}

} // namespace

void *pic_pack_dib(PicRecord *pic) {
    if (pic->pixels == nullptr) {
        pic_set_status(PicStatus::no_picture);
        return nullptr;
    }
    if (pic->bits != 1 && pic->bits != 4 && pic->bits != 8 && pic->bits != 24) {
        pic_set_status(PicStatus::unsupported_depth, pic->bits);
        return nullptr;
    }
    // A DIB with a positive height stores the bottom row first. The rows are
    // taken from the bottom up rather than flipped in place: the flip needs
    // a row of memory and, without it, would leave the block upside down.
    if (pic->bits == 4) pic->bits = 8; // one index per byte in memory already

    const DibLayout layout = dib_layout(pic);
    const int64_t height = pic->height;
    const int64_t data = layout.data;
    const int64_t stride = layout.stride;
    const int colours = layout.colours;
    const int64_t size = pic_size_add(layout.bytes, dib_spare_bytes);
    if (layout.bytes < 0 || size < 0) {
        pic_set_status(PicStatus::too_large);
        return nullptr;
    }
    auto *block = static_cast<unsigned char *>(platform_global_alloc(static_cast<size_t>(size)));
    if (block == nullptr) {
        pic_set_status(PicStatus::out_of_memory);
        return nullptr;
    }

    std::memset(block, 0, static_cast<size_t>(dib_header_bytes));
    put_le(block + 0, 40, 4);
    put_le(block + 4, static_cast<uint32_t>(pic->width), 4);
    put_le(block + 8, static_cast<uint32_t>(pic->height), 4);
    put_le(block + 12, 1, 2);
    put_le(block + 14, static_cast<uint32_t>(pic->bits), 2);

    unsigned char *out = block + dib_header_bytes;
    for (int i = 0; i < colours; ++i, out += 4) {
        out[0] = pic->palette[i][2];
        out[1] = pic->palette[i][1];
        out[2] = pic->palette[i][0];
        out[3] = 0;
    }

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
    return block;
}

void *LoadAsDIB(const char *name, PicRecord *pic) noexcept {
    try {
        return load_as_dib(name, pic, 0, 0);
    } catch (...) {
        if (pic != nullptr) pic_release(pic);
        return nullptr;
    }
}

void *LoadAsDIB2(const char *name, PicRecord *pic, int option1, int option2) noexcept {
    try {
        return load_as_dib(name, pic, option1, option2);
    } catch (...) {
        if (pic != nullptr) pic_release(pic);
        return nullptr;
    }
}

int64_t dib_bytes(const PicRecord *pic) {
    if (pic == nullptr || depth_bit(pic->bits) == 0) return -1;
    return dib_layout(pic).bytes;
}

void FreeBitmapMemory(void *block) noexcept {
    if (block != nullptr) platform_global_free(block);
}
