// Uncompressed pixel data: stored rows are read in large blocks, straight
// into the picture when rows have no padding and need no widening, else
// into a staging area at the end of the picture's own buffer, and converted
// into their picture rows.
#include "bmp/bmp_internal.h"
#include "core/alloc.h"
#include "core/record.h"
#include "core/simd.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if TIVRA_X86_DISPATCH
#include <immintrin.h>
#endif

namespace {

// Stored rows staged per read: large enough that the stream hands over big
// blocks, small enough that the staged bytes stay in cache while converted.
constexpr int64_t stage_target_bytes = 256 * 1024;

// Standard B, G, R byte order of 24- and 32-bit pixels.
constexpr uint32_t standard_masks32[3] = {0x00ff0000, 0x0000ff00, 0x000000ff};

void bgrx_to_rgb(const unsigned char *stored, unsigned char *row, int width) {
    for (size_t x = 0; x < size_t(width); ++x) {
        row[3 * x] = stored[4 * x + 2];
        row[3 * x + 1] = stored[4 * x + 1];
        row[3 * x + 2] = stored[4 * x];
    }
}

struct ChannelShifts {
    uint32_t mask[3];
    int right[3];
    int left[3];
};

ChannelShifts split_shifts(const BmpChannels &ch) {
    ChannelShifts s{};
    for (int c = 0; c < 3; ++c) {
        s.mask[c] = ch.mask[c];
        s.right[c] = ch.shift[c] > 0 ? ch.shift[c] : 0;
        s.left[c] = ch.shift[c] < 0 ? -ch.shift[c] : 0;
    }
    return s;
}

void words16_to_rgb(const unsigned char *stored, unsigned char *row, int width,
                    const ChannelShifts &s) {
    for (size_t x = 0; x < size_t(width); ++x) {
        const uint32_t v = uint32_t(stored[2 * x]) | uint32_t(stored[2 * x + 1]) << 8;
        for (int c = 0; c < 3; ++c)
            row[3 * x + size_t(c)] =
                static_cast<unsigned char>(((v & s.mask[c]) >> s.right[c]) << s.left[c]);
    }
}

void words32_to_rgb(const unsigned char *stored, unsigned char *row, int width,
                    const ChannelShifts &s) {
    for (size_t x = 0; x < size_t(width); ++x) {
        const unsigned char *p = stored + 4 * x;
        const uint32_t v =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        for (int c = 0; c < 3; ++c)
            row[3 * x + size_t(c)] =
                static_cast<unsigned char>(((v & s.mask[c]) >> s.right[c]) << s.left[c]);
    }
}

enum class RowKind { copy, bit_pairs, nibbles, words16, bgr, bgrx, words32, wide64 };

RowKind row_kind(int bits, const BmpChannels &channels) {
    switch (bits) {
    case 2: return RowKind::bit_pairs;
    case 4: return RowKind::nibbles;
    case 16: return RowKind::words16;
    case 24: return RowKind::bgr;
    case 32: {
        const BmpChannels standard = bmp_channels_from_masks(standard_masks32);
        return std::memcmp(&standard, &channels, sizeof standard) == 0 ? RowKind::bgrx
                                                                       : RowKind::words32;
    }
    case 64: return RowKind::wide64;
    default: return RowKind::copy;
    }
}

} // namespace

void bmp_expand_nibbles(const unsigned char *stored, unsigned char *row, int width) {
    const size_t pairs = size_t(width) / 2;
    for (size_t i = 0; i < pairs; ++i) {
        row[2 * i] = stored[i] >> 4;
        row[2 * i + 1] = stored[i] & 15;
    }
    if (width & 1) row[width - 1] = stored[pairs] >> 4;
}

void bmp_expand_bit_pairs(const unsigned char *stored, unsigned char *row, int width) {
    for (size_t x = 0; x < size_t(width); ++x)
        row[x] = (stored[x / 4] >> (6 - 2 * (x % 4))) & 3;
}

namespace {

uint64_t load64(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void store64(unsigned char *p, uint64_t v) { std::memcpy(p, &v, 8); }

// Byte masks of one 24-byte block (8 pixels) read as three little-endian
// words: the bytes that keep their place (G), the bytes that take the byte
// two further on (first of a pixel), and those that take the byte two back
// (third of a pixel).
struct SwapMasks {
    uint64_t keep[3], from_next[3], from_prev[3];
};

constexpr SwapMasks make_swap_masks() {
    SwapMasks m{};
    for (int j = 0; j < 24; ++j) {
        const uint64_t byte = uint64_t(0xff) << (8 * (j % 8));
        if (j % 3 == 1) m.keep[j / 8] |= byte;
        if (j % 3 == 0) m.from_next[j / 8] |= byte;
        if (j % 3 == 2) m.from_prev[j / 8] |= byte;
    }
    return m;
}

constexpr SwapMasks swap_masks = make_swap_masks();

} // namespace

namespace {

#if TIVRA_X86_DISPATCH
// Five pixels at a time with one byte shuffle: each 16-byte load is stored
// back with its first 15 bytes in place order and its last byte as it was;
// the next block, 15 bytes on, rewrites that byte. Returns the bytes done,
// never touching a byte past `bytes`.
__attribute__((target("ssse3"))) size_t swap_bgr_shuffle(const unsigned char *from,
                                                         unsigned char *to, size_t bytes) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t at = 0;
    for (; at + 16 <= bytes; at += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), _mm_shuffle_epi8(v, order));
    }
    return at;
}
#else
size_t swap_bgr_shuffle(const unsigned char *, unsigned char *, size_t) { return 0; }
#endif

} // namespace

void bmp_swap_bgr(const unsigned char *from, unsigned char *to, int width) {
    if (pic_have_byte_shuffle()) {
        const size_t done = swap_bgr_shuffle(from, to, size_t(width) * 3);
        for (size_t i = done; i < size_t(width) * 3; i += 3) {
            const unsigned char b = from[i];
            to[i + 1] = from[i + 1];
            to[i] = from[i + 2];
            to[i + 2] = b;
        }
        return;
    }
    // Eight pixels at a time in three 64-bit words: the first and third
    // byte of each pixel trade places, two bytes (16 bits) apart. Pixels
    // never straddle a 24-byte block, so each block stands alone.
    const size_t blocks = std::endian::native == std::endian::little ? size_t(width) / 8 : 0;
    const SwapMasks &m = swap_masks;
    for (size_t b = 0; b < blocks; ++b) {
        const unsigned char *in = from + 24 * b;
        unsigned char *out = to + 24 * b;
        const uint64_t w0 = load64(in), w1 = load64(in + 8), w2 = load64(in + 16);
        const uint64_t o0 = (w0 & m.keep[0]) | (((w0 >> 16) | (w1 << 48)) & m.from_next[0]) |
                            ((w0 << 16) & m.from_prev[0]);
        const uint64_t o1 = (w1 & m.keep[1]) | (((w1 >> 16) | (w2 << 48)) & m.from_next[1]) |
                            (((w1 << 16) | (w0 >> 48)) & m.from_prev[1]);
        const uint64_t o2 = (w2 & m.keep[2]) | ((w2 >> 16) & m.from_next[2]) |
                            (((w2 << 16) | (w1 >> 48)) & m.from_prev[2]);
        store64(out, o0);
        store64(out + 8, o1);
        store64(out + 16, o2);
    }
    for (size_t i = blocks * 24; i < size_t(width) * 3; i += 3) {
        const unsigned char b = from[i];
        to[i + 1] = from[i + 1];
        to[i] = from[i + 2];
        to[i + 2] = b;
    }
}

BmpChannels bmp_channels_from_masks(const uint32_t masks[3]) {
    BmpChannels ch{};
    for (int c = 0; c < 3; ++c) {
        ch.mask[c] = masks[c];
        // Shift-only widening: the mask's top bit goes to bit 7 of the byte;
        // narrower channels get zero low bits, wider ones keep their top 8.
        ch.shift[c] = masks[c] == 0 ? 0 : (31 - std::countl_zero(masks[c])) - 7;
    }
    return ch;
}

namespace {

// One stored row into its picture row of `row` bytes.
void convert_row(RowKind kind, const ChannelShifts &shifts, const unsigned char *src,
                 unsigned char *dst, int width, int64_t row) {
    switch (kind) {
    case RowKind::copy: std::memcpy(dst, src, size_t(row)); break;
    case RowKind::bit_pairs: bmp_expand_bit_pairs(src, dst, width); break;
    case RowKind::nibbles: bmp_expand_nibbles(src, dst, width); break;
    case RowKind::words16: words16_to_rgb(src, dst, width, shifts); break;
    case RowKind::bgr: bmp_swap_bgr(src, dst, width); break;
    case RowKind::bgrx: bgrx_to_rgb(src, dst, width); break;
    case RowKind::words32: words32_to_rgb(src, dst, width, shifts); break;
    case RowKind::wide64: bmp_wide_to_rgb(src, dst, width); break;
    }
}

// Puts the `count` rows of a block in reverse order, in place, exchanging
// each 24-bit pixel's first and third byte on the way (a block of one row
// is only converted). Rows are swapped pairwise through a small stack
// buffer, a piece at a time.
void reverse_rows_in_place(unsigned char *block, int64_t count, size_t row, bool bgr) {
    constexpr size_t piece = 4080; // a multiple of 3 bytes
    unsigned char keep[piece];
    for (int64_t a = 0, b = count - 1; a <= b; ++a, --b) {
        unsigned char *ra = block + size_t(a) * row;
        unsigned char *rb = block + size_t(b) * row;
        if (a == b && !bgr) break;
        for (size_t at = 0; at < row; at += piece) {
            const size_t n = row - at < piece ? row - at : piece;
            std::memcpy(keep, ra + at, n);
            if (!bgr) {
                std::memcpy(ra + at, rb + at, n);
                std::memcpy(rb + at, keep, n);
                continue;
            }
            if (a != b) bmp_swap_bgr(rb + at, ra + at, int(n / 3));
            bmp_swap_bgr(keep, rb + at, int(n / 3));
        }
    }
}

// Reads the picture's rows into a new buffer of `bytes`, each row a piece
// of whole stored bytes (eight pixels at a time) after another, through an
// area on the stack.
PicResult read_in_pieces(FILE *stream, PicRecord *pic, const BmpHeader &header, RowKind kind,
                         const ChannelShifts &shifts, int64_t bytes) {
    const int64_t width = pic->width;
    const int64_t height = pic->height;
    const int bits = header.bits;
    const int memory_bits = bmp_memory_bits(bits);
    const int64_t row = pic_row_bytes(memory_bits, width);
    const int64_t stored_row = pic_padded_stride(bits, width);
    constexpr int64_t area_bytes = 16384;
    unsigned char area[area_bytes];
    const int64_t piece = area_bytes * 8 / bits / 8 * 8; // pixels, whole bytes each way
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(size_t(bytes)); !s.ok()) return s;
    unsigned char *pixels = buffer.get();
    bool at_end = !bmp_seek_data(stream, header.data_offset);
    for (int64_t j = 0; j < height; ++j) {
        unsigned char *out = pixels + (header.stored_height < 0 ? j : height - 1 - j) * row;
        int64_t stored = 0;
        for (int64_t x = 0; x < width; x += piece) {
            const int64_t n = std::min(piece, width - x);
            const int64_t got = (n * bits + 7) / 8;
            bmp_read_block(stream, area, size_t(got), &at_end);
            convert_row(kind, shifts, area, out + pic_row_bytes(memory_bits, x), int(n),
                        pic_row_bytes(memory_bits, n));
            stored += got;
        }
        bmp_read_block(stream, area, size_t(stored_row - stored), &at_end); // the row's padding
    }
    pic->pixels = buffer.release();
    return PicStatus::ok;
}

} // namespace

PicResult bmp_read_uncompressed(FILE *stream, PicRecord *pic, const BmpHeader &header,
                                const BmpChannels &channels) {
    const int width = pic->width;
    const int height = pic->height;
    const int bits = header.bits;
    const int64_t row = pic_row_bytes(bmp_memory_bits(bits), width);
    const int64_t stored_row = pic_padded_stride(bits, width);
    // The picture alone must fit the limit; a staging area beside it only
    // where there is room.
    int64_t picture = 0;
    if (PicResult s = pic_buffer_bytes(height, row, 0, &picture); !s.ok()) return s;
    const RowKind kind = row_kind(bits, channels);
    const bool in_place = stored_row == row && (kind == RowKind::copy || kind == RowKind::bgr);
    int64_t stage_rows = std::clamp<int64_t>(stage_target_bytes / stored_row, 1, height);
    // Stored rows that are the picture's rows in its own order arrive in
    // one read.
    if (in_place && kind == RowKind::copy && header.stored_height < 0) stage_rows = height;
    int64_t total = picture;
    // Rows wider than a stage, or a stage the budget has no room for beside
    // the picture: each row is read and converted a piece at a time through
    // a small fixed area, so only the picture itself is held.
    if (!in_place && (stored_row > stage_target_bytes ||
                      !pic_buffer_bytes(height, row, stage_rows * stored_row, &total).ok() ||
                      total > pic_budget_room()))
        return read_in_pieces(stream, pic, header, kind, split_shifts(channels), picture);
    PicBuffer buffer;
    if (PicResult s = buffer.allocate(size_t(total)); !s.ok()) return s;
    unsigned char *pixels = buffer.get();
    unsigned char *stage = pixels + height * row;

    const bool top_down = header.stored_height < 0;
    const ChannelShifts shifts = split_shifts(channels);
    bool at_end = !bmp_seek_data(stream, header.data_offset);
    if (in_place) {
        for (int64_t first = 0; first < height; first += stage_rows) {
            const int64_t count = std::min<int64_t>(stage_rows, height - first);
            // Stored rows first .. first + count - 1; bottom-up files hold
            // them in reverse picture order. Bytes a short file lacks read
            // as zero, and zero stays zero.
            unsigned char *block = pixels + (top_down ? first : height - first - count) * row;
            bmp_read_block(stream, block, size_t(count * row), &at_end);
            if (!top_down)
                reverse_rows_in_place(block, count, size_t(row), kind == RowKind::bgr);
            else if (kind == RowKind::bgr)
                for (int64_t j = 0; j < count; ++j)
                    reverse_rows_in_place(block + j * row, 1, size_t(row), true);
        }
        pic->pixels = buffer.release();
        return PicStatus::ok;
    }
    for (int64_t first = 0; first < height; first += stage_rows) {
        if (at_end) {
            // Every row kind turns zero bytes into zero pixels: the rows the
            // stream no longer supplies are cleared in one piece.
            const int64_t left = height - first;
            std::memset(pixels + (top_down ? first : 0) * row, 0, size_t(left * row));
            break;
        }
        const int64_t count = std::min<int64_t>(stage_rows, height - first);
        bmp_read_block(stream, stage, size_t(count * stored_row), &at_end);
        for (int64_t j = 0; j < count; ++j) {
            const int64_t y = top_down ? first + j : height - 1 - (first + j);
            convert_row(kind, shifts, stage + j * stored_row, pixels + y * row, width, row);
        }
    }
    pic->pixels = buffer.release();
    return PicStatus::ok;
}

namespace {

// Held by a row reader besides its stage: what bmp_read_uncompressed would
// hold for the picture, and a writer's work areas.
constexpr int64_t rows_writer_bytes = 1024 * 1024;

} // namespace

bool bmp_rows_begin(FILE *stream, PicRecord *pic, const BmpHeader &header,
                    const BmpChannels &channels, BmpRowReader *reader) {
    const int width = pic->width;
    const int64_t height = pic->height;
    const int64_t row = pic_row_bytes(bmp_memory_bits(header.bits), width);
    const int64_t stored_row = pic_padded_stride(header.bits, width);
    int64_t total = 0, stored = 0;
    if (!pic_buffer_bytes(height, row, stored_row, &total).ok()) return false;
    if (!pic_buffer_bytes(height, stored_row, header.data_offset, &stored).ok()) return false;
    // Every offset a batch seeks to fits a long on every system.
    if (stored > 0x7fffffff) return false;
    const int64_t room = pic_budget_room();
    if (total > room || room - total < rows_writer_bytes) return false;
    const int64_t stage_rows = std::clamp<int64_t>(stage_target_bytes / stored_row, 1, height);
    if (!reader->stage.allocate(stage_rows, stored_row, 0).ok()) return false;
    reader->stream = stream;
    reader->width = width;
    reader->height = height;
    reader->row = row;
    reader->stored_row = stored_row;
    reader->stage_rows = stage_rows;
    reader->whole_bytes = total;
    reader->data_offset = header.data_offset;
    reader->top_down = header.stored_height < 0;
    reader->kind = static_cast<int>(row_kind(header.bits, channels));
    reader->channels = channels;
    reader->empty = !bmp_seek_data(stream, header.data_offset);
    return true;
}

namespace {

// The stored rows of picture rows [first, first + count) into the stage,
// in the file's order; null when the range is not one the stage holds.
unsigned char *read_stage(BmpRowReader *reader, int64_t first, int64_t count) {
    if (count < 1 || count > reader->stage_rows || first < 0 || first + count > reader->height)
        return nullptr;
    const int64_t stored_row = reader->stored_row;
    // Picture rows first .. first + count - 1 lie together in the file;
    // bottom-up files hold them in reverse order.
    const int64_t stored_first = reader->top_down ? first : reader->height - first - count;
    bool at_end = reader->empty ||
                  std::fseek(reader->stream, long(reader->data_offset + stored_first * stored_row),
                             SEEK_SET) != 0;
    unsigned char *stage = reader->stage.get();
    bmp_read_block(reader->stream, stage, size_t(count * stored_row), &at_end);
    return stage;
}

} // namespace

PicResult bmp_read_rows(BmpRowReader *reader, int64_t first, int64_t count, unsigned char *area,
                        BmpRows *rows) {
    unsigned char *stage = read_stage(reader, first, count);
    if (stage == nullptr) return PicStatus::bad_argument;
    const int64_t stored_row = reader->stored_row;
    const auto kind = static_cast<RowKind>(reader->kind);
    const ChannelShifts shifts = split_shifts(reader->channels);
    for (int64_t j = 0; j < count; ++j) {
        const int64_t at = reader->top_down ? j : count - 1 - j;
        convert_row(kind, shifts, stage + at * stored_row, area + j * reader->row, reader->width,
                    reader->row);
    }
    *rows = {area, reader->row};
    return PicStatus::ok;
}

bool bmp_rows_stored_as_read(const BmpRowReader *reader) {
    const auto kind = static_cast<RowKind>(reader->kind);
    return kind == RowKind::bgr || (kind == RowKind::copy && reader->row == reader->width);
}

PicResult bmp_read_stored_rows(BmpRowReader *reader, int64_t first, int64_t count, BmpRows *rows) {
    if (!bmp_rows_stored_as_read(reader)) return PicStatus::bad_argument;
    unsigned char *stage = read_stage(reader, first, count);
    if (stage == nullptr) return PicStatus::bad_argument;
    const int64_t stored_row = reader->stored_row;
    // Whatever the file holds past a row's pixels is not carried over.
    if (const int64_t used = reader->row; used < stored_row)
        for (int64_t j = 0; j < count; ++j)
            std::memset(stage + j * stored_row + used, 0, size_t(stored_row - used));
    *rows = reader->top_down ? BmpRows{stage, stored_row}
                             : BmpRows{stage + (count - 1) * stored_row, -stored_row};
    return PicStatus::ok;
}

PicResult bmp_read_stored(BmpRowReader *reader, PicBuffer *stored, const unsigned char **top,
                          ptrdiff_t *stride) {
    if (!bmp_rows_stored_as_read(reader)) return PicStatus::bad_argument;
    if (PicResult s = stored->allocate(reader->height, reader->stored_row, 0); !s.ok()) return s;
    bool at_end =
        reader->empty || std::fseek(reader->stream, long(reader->data_offset), SEEK_SET) != 0;
    bmp_read_block(reader->stream, stored->get(), size_t(reader->height * reader->stored_row),
                   &at_end);
    const auto row = static_cast<ptrdiff_t>(reader->stored_row);
    if (reader->top_down) {
        *top = stored->get();
        *stride = row;
    } else {
        *top = stored->get() + static_cast<ptrdiff_t>(reader->height - 1) * row;
        *stride = -row;
    }
    return PicStatus::ok;
}
