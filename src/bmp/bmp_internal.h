// Internals of the BMP codec: the parsed headers, the input staging reader
// and the decoders that bmp_read chooses between.
#pragma once

#include "bmp/bmp.h"
#include "core/status.h"
#include "tivra1.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Compression codes of the information header (Windows bitmap documents).
constexpr uint32_t bmp_rgb = 0;
constexpr uint32_t bmp_bitfields = 3;
constexpr uint32_t bmp_alpha_bitfields = 6;
// In OS/2 2.x headers code 4 is run-length coded 24-bit data (in Windows
// headers it names embedded JPEG data).
constexpr uint32_t bmp_os2_rle24 = 4;
// Four-character codes of block-compressed 16-bit data, as stored in file order.
constexpr uint32_t bmp_fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t bmp_dxt1 = bmp_fourcc('D', 'X', 'T', '1');
constexpr uint32_t bmp_dxt3 = bmp_fourcc('D', 'X', 'T', '3');
constexpr uint32_t bmp_dxt5 = bmp_fourcc('D', 'X', 'T', '5');

// What the file header, the information header, the channel masks and the
// palette say. Filled by bmp_read_header; nothing in it comes from bytes
// that were not in the file.
struct BmpHeader {
    uint32_t data_offset = 0; // pixel data, from the start of the file
    uint32_t header_size = 0; // information header: 12, 16, 40, 52, 56, 64, 108 or 124
    int32_t width = 0;
    int32_t stored_height = 0; // sign kept: negative means stored top row first
    int bits = 0;              // stored bit count, read as signed 16-bit
    uint32_t compression = 0;
    // Red, green, blue masks: the 12 bytes at file offset 54, which are the
    // bitfield masks of 40-byte headers (after the header) and of 52-byte and
    // longer Windows headers (inside it). Zero where the file has none.
    uint32_t masks[3] = {0, 0, 0};
    int colours = 0; // 2^bits for bits 0..8, else 0
    unsigned char palette[256][3] = {};
};

// Reads the headers and the palette from the start of the stream. Refuses
// (returns the reason) a stream that ends inside its headers or an
// information-header size the reader does not know. Palette bytes the file
// does not supply are zero.
PicResult bmp_read_header(FILE *stream, BmpHeader *header);

// Buffered input for the decoders: the stream is read in large blocks into
// a staging area that lives in the picture's own allocation.
struct BmpSource {
    FILE *stream = nullptr;
    unsigned char *stage = nullptr; // staging area
    size_t stage_size = 0;
    size_t pos = 0;      // next unread byte in stage
    size_t end = 0;      // bytes valid in stage
    bool at_end = false; // the stream has no more bytes
};

// Reads exactly `size` bytes into `dst`, the part the stream does not
// supply set to zero. Returns the number of bytes the stream supplied.
size_t bmp_read_block(FILE *stream, unsigned char *dst, size_t size, bool *at_end);
// Refills a source's staging area; false when the stream has nothing more.
bool bmp_source_fill(BmpSource *src);
// Hands the bytes read ahead but not consumed back to a seekable stream, so
// the stream stands after the data the decoder used.
void bmp_source_unread(BmpSource *src);

inline bool bmp_next_byte(BmpSource *src, unsigned *byte) {
    if (src->pos == src->end && !bmp_source_fill(src)) return false;
    *byte = src->stage[src->pos++];
    return true;
}

// Seeks to the pixel data. False when the offset cannot be reached: the
// decoders then read it as an empty stream (all zero).
bool bmp_seek_data(FILE *stream, uint32_t offset);

// The decoders work on a scratch record holding the header's width, height,
// bits, colours and palette; on success its `pixels` holds the new buffer
// and the caller commits it. On failure they return the reason and leave
// `pixels` null.
struct BmpChannels;
PicResult bmp_read_uncompressed(FILE *stream, PicRecord *pic, const BmpHeader &header,
                                const BmpChannels &channels);
// Readies `reader` for the rows of an uncompressed picture, leaving the
// record's pixels null; false where they are better read whole (see
// bmp_open_rows).
bool bmp_rows_begin(FILE *stream, PicRecord *pic, const BmpHeader &header,
                    const BmpChannels &channels, BmpRowReader *reader);
// Each seeks to the header's pixel-data offset first; a negative stored
// height means the rows are stored top row first.
// The run-length decoders say where data that ends early ran out
// (BmpReadResult).
BmpReadResult bmp_decode_rle8(FILE *stream, PicRecord *pic, const BmpHeader &header);
BmpReadResult bmp_decode_rle4(FILE *stream, PicRecord *pic, const BmpHeader &header);
// Run-length coded 24-bit data of OS/2 2.x files, into R, G, B rows.
BmpReadResult bmp_decode_rle24(FILE *stream, PicRecord *pic, const BmpHeader &header);
// Walks the run-length codes of a 4-, 8- or 24-bit file as its decoder
// would, holding no picture, to say where they end; out_of_memory when the
// staging area cannot be had.
BmpReadResult bmp_scan_rle(FILE *stream, const BmpHeader &header);
// DXT1, DXT3 and DXT5 pixel data (the header's compression tells which).
PicResult bmp_read_dxt(FILE *stream, PicRecord *pic, const BmpHeader &header);

// Block decoders: `band_data` holds one stored band (a row of 4x4 blocks,
// 8 bytes each for DXT1, 16 for DXT3/DXT5); `rows` are the four picture
// rows of the band, block row 0 first; `blocks` whole blocks are decoded.
void dxt_decode_8(const unsigned char *band_data, unsigned char *const rows[4], int blocks);
void dxt_decode_16(const unsigned char *band_data, unsigned char *const rows[4], int blocks);

// One stored 4-bit row (two pixels a byte, first in the high nibble) to
// `width` one-byte indices.
void bmp_expand_nibbles(const unsigned char *stored, unsigned char *row, int width);

// Whether the reader decodes the stored depth with this compression.
bool bmp_header_readable(const BmpHeader &h);

// Windows headers of 52 bytes and more carry the masks inside the header, at
// file offset 54; the 64-byte OS/2 header holds other fields there.
constexpr bool bmp_header_holds_masks(uint32_t header_size) {
    return header_size >= 52 && header_size != 64;
}

// Depth of the picture in memory for a stored depth: 2-bit indices take a
// byte each as 4-bit ones do, and pixels deeper than 8 bits become R, G, B.
constexpr int bmp_memory_bits(int stored_bits) {
    return stored_bits == 2 ? 4 : stored_bits > 8 ? 24 : stored_bits;
}

// One stored 2-bit row (four pixels a byte, first in the top two bits) to
// `width` one-byte indices.
void bmp_expand_bit_pairs(const unsigned char *stored, unsigned char *row, int width);

// 64-bit pixels: four little-endian signed 16-bit channels B, G, R, A in
// fixed point with 13 fraction bits (8192 is 1.0), in linear light. Each
// of B, G, R becomes an sRGB byte; A is dropped.
void bmp_wide_to_rgb(const unsigned char *stored, unsigned char *row, int width);

// Three-byte pixels with their first and third bytes exchanged (B, G, R to
// R, G, B and back). `from` and `to` may be the same row.
void bmp_swap_bgr(const unsigned char *from, unsigned char *to, int width);

// BmpChannels (bmp.h): how a 16- or 32-bit pixel's channels are taken out.
BmpChannels bmp_channels_from_masks(const uint32_t masks[3]);

// 16-bit layouts: variant code and the name used in the description.
struct BmpLayout16 {
    int variant;
    char name[16];
    BmpChannels channels;
};
BmpLayout16 bmp_choose_layout16(const BmpHeader &header);
