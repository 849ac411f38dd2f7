// Block-compressed 16-bit pixel data: DXT1, DXT3 and DXT5 (S3 texture
// compression). Only the colour half of each block is decoded; the alpha
// half of DXT3 and DXT5 blocks is skipped.
//
// Two choices differ from the usual texture decoding: the fourth colour of
// a DXT1 three-colour block is opaque pure green rather than transparent
// black, and 5- and 6-bit channels are widened by shifting alone.
//
// Stored layout: a band is four picture rows, one row of 4x4 blocks; bands
// are stored bottom band first (as BMP rows are), and block row 0 is the
// lowest row of its band. Files with a negative height are stored top band
// first with block row 0 the top row.
#include "bmp/bmp_internal.h"
#include "core/alloc.h"
#include "core/record.h"

#include <cstring>

namespace {

struct Colour {
    unsigned char r, g, b;
};

// The block's four colours from its 8-byte colour part.
void colour_table(const unsigned char *part, bool three_colour_allowed, Colour table[4]) {
    const unsigned c0 = unsigned(part[0]) | unsigned(part[1]) << 8;
    const unsigned c1 = unsigned(part[2]) | unsigned(part[3]) << 8;
    const unsigned r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
    const unsigned r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
    unsigned r[4] = {r0, r1, 0, 0};
    unsigned g[4] = {g0, g1, 0, 0};
    unsigned b[4] = {b0, b1, 0, 0};
    if (three_colour_allowed && c0 <= c1) {
        r[2] = (r0 + r1) / 2;
        g[2] = (g0 + g1) / 2;
        b[2] = (b0 + b1) / 2;
        g[3] = 63; // opaque pure green
    } else {
        r[2] = (2 * r0 + r1) / 3;
        g[2] = (2 * g0 + g1) / 3;
        b[2] = (2 * b0 + b1) / 3;
        r[3] = (r0 + 2 * r1) / 3;
        g[3] = (g0 + 2 * g1) / 3;
        b[3] = (b0 + 2 * b1) / 3;
    }
    for (int i = 0; i < 4; ++i)
        table[i] = {static_cast<unsigned char>(r[i] << 3), static_cast<unsigned char>(g[i] << 2),
                    static_cast<unsigned char>(b[i] << 3)};
}

void decode_band(const unsigned char *band_data, unsigned char *const rows[4], int blocks,
                 size_t block_bytes, bool three_colour_allowed) {
    for (size_t k = 0; k < size_t(blocks); ++k) {
        // The colour part is the block's last 8 bytes.
        const unsigned char *part = band_data + k * block_bytes + (block_bytes - 8);
        Colour table[4];
        colour_table(part, three_colour_allowed, table);
        for (int r = 0; r < 4; ++r) {
            const unsigned index_byte = part[4 + r];
            unsigned char *out = rows[r] + 12 * k;
            for (unsigned x = 0; x < 4; ++x) {
                const Colour c = table[(index_byte >> (2 * x)) & 3];
                out[3 * x] = c.r;
                out[3 * x + 1] = c.g;
                out[3 * x + 2] = c.b;
            }
        }
    }
}

} // namespace

void dxt_decode_8(const unsigned char *band_data, unsigned char *const rows[4], int blocks) {
    decode_band(band_data, rows, blocks, 8, true);
}

void dxt_decode_16(const unsigned char *band_data, unsigned char *const rows[4], int blocks) {
    decode_band(band_data, rows, blocks, 16, false);
}

PicResult bmp_read_dxt(FILE *stream, PicRecord *pic, const BmpHeader &header) {
    const bool dxt1 = header.compression == bmp_dxt1;
    const int64_t width = pic->width;
    const int64_t height = pic->height;
    const int64_t row = width * 3;
    // A stored band holds width / 4 blocks: 2 bytes a pixel column for
    // DXT1, 4 for DXT3 and DXT5. Only whole blocks are decoded; the last
    // width mod 4 columns stay zero.
    int64_t band_bytes = 0;
    if (PicResult s = pic_size_mul(width, dxt1 ? 2 : 4, &band_bytes); !s.ok()) return s;
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(height, row, band_bytes, true); !s.ok()) return s;
    unsigned char *pixels = buffer.get();
    unsigned char *band = pixels + height * row;
    const bool top_down = header.stored_height < 0;
    const int bands = int(height / 4);
    const int blocks = int(width / 4);
    bool at_end = !bmp_seek_data(stream, header.data_offset);
    for (int k = 0; k < bands; ++k) {
        pic_progress(pic, k, bands);
        // Bands the stream no longer supplies stay zero, as zero blocks
        // would decode.
        if (at_end) continue;
        bmp_read_block(stream, band, size_t(band_bytes), &at_end);
        unsigned char *rows[4];
        for (int r = 0; r < 4; ++r) {
            const int64_t y = top_down ? 4 * int64_t(k) + r : height - 1 - 4 * int64_t(k) - r;
            rows[r] = pixels + y * row;
        }
        if (dxt1)
            dxt_decode_8(band, rows, blocks);
        else
            dxt_decode_16(band, rows, blocks);
    }
    pic->pixels = buffer.release();
    return PicStatus::ok;
}
