// BMP file header, information header, channel masks and palette.
//
// Information-header sizes follow the published layouts: 12 bytes is the
// OS/2 1.x core header (16-bit width and height, 3-byte palette entries),
// 16 and 64 bytes the OS/2 2.x header (short and full), 40 the Windows
// header, 52 and 56 the Windows header with RGB and RGBA masks, 108 and 124
// the Windows version 4 and 5 headers. The palette follows the information
// header wherever it ends.
#include "bmp/bmp_internal.h"

#include <cstring>

namespace {

constexpr size_t file_header_bytes = 14;
constexpr uint32_t known_header_sizes[] = {12, 16, 40, 52, 56, 64, 108, 124};

uint32_t get16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool known_header_size(uint32_t size) {
    for (uint32_t known : known_header_sizes)
        if (known == size) return true;
    return false;
}

} // namespace

PicResult bmp_read_header(FILE *stream, BmpHeader *header) {
    // File header and information header in one buffer, laid out as in the
    // file: offset i of the buffer is offset i of the file.
    unsigned char head[file_header_bytes + 124];
    bool at_end = false;
    if (bmp_read_block(stream, head, file_header_bytes + 4, &at_end) < file_header_bytes + 4)
        return PicStatus::short_header;
    const uint32_t size = get32(head + 14);
    if (!known_header_size(size)) {
        return {PicStatus::bad_header_size, long(size)};
    }
    if (bmp_read_block(stream, head + 18, size - 4, &at_end) < size - 4)
        return PicStatus::short_header;

    BmpHeader h;
    h.data_offset = get32(head + 10);
    h.header_size = size;
    if (size == 12) {
        // OS/2 core header: unsigned 16-bit width and height, no compression.
        h.width = int32_t(get16(head + 18));
        h.stored_height = int32_t(get16(head + 20));
        h.bits = int16_t(get16(head + 24));
    } else {
        h.width = int32_t(get32(head + 18));
        h.stored_height = int32_t(get32(head + 22));
        h.bits = int16_t(get16(head + 28));
        // The short OS/2 2.x header ends before the compression field.
        h.compression = size >= 20 ? get32(head + 30) : bmp_rgb;
    }

    if (h.bits >= 0 && h.bits <= 8) {
        // Always 2^bits entries, whatever the colours-used field says.
        h.colours = 1 << h.bits;
        const size_t entry = size == 12 ? 3 : 4;
        unsigned char quads[256 * 4];
        bmp_read_block(stream, quads, size_t(h.colours) * entry, &at_end);
        for (int i = 0; i < h.colours; ++i) {
            const unsigned char *q = quads + size_t(i) * entry;
            h.palette[i][0] = q[2];
            h.palette[i][1] = q[1];
            h.palette[i][2] = q[0];
        }
    } else if (bmp_header_holds_masks(size)) {
        for (int i = 0; i < 3; ++i)
            h.masks[i] = get32(head + 54 + 4 * i);
    } else if (size == 40) {
        // A 40-byte header is followed by the masks when the compression
        // says bitfields; other files have pixel data or a gap there, which
        // the 16-bit layout test still looks at.
        unsigned char after[12];
        const size_t got = bmp_read_block(stream, after, sizeof after, &at_end);
        const bool bitfields =
            h.compression == bmp_bitfields || h.compression == bmp_alpha_bitfields;
        if (bitfields && got < sizeof after) return PicStatus::short_header;
        for (int i = 0; i < 3; ++i)
            h.masks[i] = get32(after + 4 * i);
    }
    *header = h;
    return PicStatus::ok;
}

size_t bmp_read_block(FILE *stream, unsigned char *dst, size_t size, bool *at_end) {
    size_t got = 0;
    if (!*at_end) {
        got = std::fread(dst, 1, size, stream);
        if (got < size) *at_end = true;
    }
    if (got < size) std::memset(dst + got, 0, size - got);
    return got;
}

bool bmp_source_fill(BmpSource *src) {
    src->pos = 0;
    src->end = 0;
    if (src->at_end) return false;
    src->end = std::fread(src->stage, 1, src->stage_size, src->stream);
    if (src->end < src->stage_size) src->at_end = true;
    return src->end > 0;
}

void bmp_source_unread(BmpSource *src) {
    const size_t unused = src->end - src->pos;
    if (unused > 0 && unused <= 0x7fffffff) std::fseek(src->stream, -long(unused), SEEK_CUR);
    src->pos = src->end;
}

bool bmp_seek_data(FILE *stream, uint32_t offset) {
    if (uint64_t(offset) > uint64_t(0x7fffffff)) return false;
    return std::fseek(stream, long(offset), SEEK_SET) == 0;
}
