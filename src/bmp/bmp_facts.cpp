// The headers of a BMP file as the reader understands them, and how many
// rows of pixel data the file lacks, without decoding any pixel.
#include "bmp/bmp_facts.h"
#include "bmp/bmp_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

struct HeaderKind {
    uint32_t size;
    const char *name;
};

constexpr HeaderKind header_kinds[] = {
    {12, "BITMAPCOREHEADER"},   {16, "OS/2 BITMAPINFOHEADER2 (short)"},
    {40, "BITMAPINFOHEADER"},   {52, "BITMAPV2INFOHEADER"},
    {56, "BITMAPV3INFOHEADER"}, {64, "OS/2 BITMAPINFOHEADER2"},
    {108, "BITMAPV4HEADER"},    {124, "BITMAPV5HEADER"},
};

struct CompressionName {
    uint32_t code;
    const char *name;
};

// Codes 1 and 2 are the run-length forms; 4 and 8 bits with any other
// non-zero code are read as run-length data too.
constexpr CompressionName compression_names[] = {
    {0, "none"},
    {1, "RLE8"},
    {2, "RLE4"},
    {3, "bitfields"},
    {4, "JPEG"},
    {5, "PNG"},
    {6, "alpha bitfields"},
    {bmp_dxt1, "DXT1"},
    {bmp_dxt3, "DXT3"},
    {bmp_dxt5, "DXT5"},
};

const char *header_kind(uint32_t size) {
    for (const HeaderKind &kind : header_kinds)
        if (kind.size == size) return kind.name;
    return "unknown";
}

const char *compression_name(const BmpHeader &h) {
    // OS/2 2.x headers give codes 3 and 4 other meanings.
    if (h.header_size == 16 || h.header_size == 64) {
        if (h.compression == 3) return "Huffman 1D";
        if (h.compression == 4) return "RLE24";
    }
    for (const CompressionName &row : compression_names)
        if (row.code == h.compression) return row.name;
    return "unknown";
}

bool is_dxt(const BmpHeader &h) {
    return h.bits == 16 &&
           (h.compression == bmp_dxt1 || h.compression == bmp_dxt3 || h.compression == bmp_dxt5);
}

bool is_bitfields(uint32_t compression) {
    return compression == bmp_bitfields || compression == bmp_alpha_bitfields;
}

// Pixel data the reader decodes as run-length codes: 4 and 8 bits with any
// compression but none, and OS/2 24-bit data with code 4.
bool is_run_length(const BmpHeader &h) {
    if (!bmp_header_readable(h)) return false;
    if (h.bits == 4 || h.bits == 8) return h.compression != bmp_rgb;
    return h.bits == 24 && h.compression == bmp_os2_rle24 &&
           (h.header_size == 16 || h.header_size == 64);
}

// Rows of the picture the file does not supply: whole stored rows (or
// bands of four rows for block-compressed data) that lie past its end.
long long missing_rows(const BmpHeader &h, long long file_size) {
    const long long width = h.width;
    long long height = h.stored_height < 0 ? -static_cast<long long>(h.stored_height)
                                           : static_cast<long long>(h.stored_height);
    if (width <= 0 || height <= 0) return 0;
    const long long available = file_size > h.data_offset ? file_size - h.data_offset : 0;
    if (is_dxt(h)) {
        // Bands of four rows, width / 4 blocks of 8 (DXT1) or 16 bytes; a
        // picture under four rows high and over 32 wide is one band.
        if (height < 4 && width > 32) height = 4;
        const long long band = width * (h.compression == bmp_dxt1 ? 2 : 4);
        const long long bands = height / 4;
        const long long complete = band > 0 ? available / band : bands;
        return complete >= bands ? 0 : (bands - complete) * 4;
    }
    // 4- and 8-bit data with any compression is run-length coded; so is
    // OS/2 24-bit data with code 4.
    const bool plain =
        h.compression == bmp_rgb ||
        (h.bits > 8 && (h.compression == bmp_bitfields || h.compression == bmp_alpha_bitfields));
    if (!plain) return -1;
    if (h.bits <= 0 || h.bits > 64) return 0;
    const long long stored_row = (width * h.bits + 31) / 32 * 4;
    const long long complete = available / stored_row;
    return complete >= height ? 0 : height - complete;
}

} // namespace

PicResult bmp_file_facts(const char *name, BmpFacts *facts) {
    *facts = BmpFacts{};
    FILE *file = name != nullptr ? std::fopen(name, "rb") : nullptr;
    if (file == nullptr) return PicStatus::open_failed;
    BmpHeader h;
    const PicResult read = bmp_read_header(file, &h);
    // Run-length data: where its codes run out, walked as the reader would.
    BmpReadResult codes;
    if (read.ok() && is_run_length(h) && h.width > 0 && h.stored_height != 0 &&
        h.stored_height != INT32_MIN)
        codes = bmp_scan_rle(file, h);
    std::fclose(file);
    if (!read.ok()) return read;

    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    facts->file_size = error ? 0 : static_cast<long long>(size);
    facts->header_size = h.header_size;
    facts->header_kind = header_kind(h.header_size);
    facts->width = h.width;
    facts->stored_height = h.stored_height;
    facts->stored_bits = h.bits;
    facts->read_bits = bmp_header_readable(h) ? bmp_memory_bits(h.bits) : 0;
    facts->colours = h.colours;
    facts->compression = h.compression;
    facts->compression_name = compression_name(h);
    // The masks the reader decodes with: the 16-bit layout it chooses, the
    // file's masks for 32-bit bitfields, else none.
    if (h.bits == 16 && !is_dxt(h)) {
        std::memcpy(facts->masks, bmp_choose_layout16(h).channels.mask, sizeof facts->masks);
    } else if (h.bits == 32) {
        const uint32_t plain[3] = {0x00ff0000, 0x0000ff00, 0x000000ff};
        std::memcpy(facts->masks, is_bitfields(h.compression) ? h.masks : plain,
                    sizeof facts->masks);
    }
    facts->data_offset = h.data_offset;
    facts->missing_rows = missing_rows(h, facts->file_size);
    if (is_run_length(h) && codes.ok()) {
        const long long height = h.stored_height < 0 ? -static_cast<long long>(h.stored_height)
                                                     : static_cast<long long>(h.stored_height);
        facts->missing_rows = codes.ended_early() ? height - codes.short_row : 0;
        facts->ends_in_data = codes.ended_early();
        facts->ends_at_pixel = codes.ended_early() ? codes.short_pixel : 0;
    }
    return PicStatus::ok;
}
