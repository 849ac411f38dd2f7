/*
 * Makes small BMP files in memory and reads such bytes back through a stream. seed_files fills in
 * a description, and add turns it into bytes at once, so later edits to it leave earlier seeds
 * alone. Within a block the description is reused: a field stays set for the following seeds until
 * it is replaced. Pixel data comes from a fixed formula, so each run gets the same files.
 */
#include "support/bmp_fixture.h"

#include "bmp/bmp.h"

namespace bmpfix {

PicResult read_bmp(const tt::Bytes &bytes, PicRecord *pic) {
    // fmemopen of an empty vector gets a null buffer, which glibc replaces by
    // a block of its own and writes past: an empty file stands in instead.
    FILE *stream = bytes.empty()
                       ? std::tmpfile()
                       : fmemopen(const_cast<uint8_t *>(bytes.data()), bytes.size(), "rb");
    if (stream == nullptr) return PicStatus::open_failed;
    const PicResult read = bmp_read(stream, pic);
    std::fclose(stream);
    return read;
}

namespace {

tt::Bytes pattern(size_t n, unsigned seed) {
    tt::Bytes b(n);
    // 131 * 256 is a multiple of 256, so without i >> 3 the bytes would repeat every 256.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i * 131 + seed * 17 + (i >> 3)) & 255);
    return b;
}

tt::Bytes uncompressed(int width, int height, int bits) {
    // Rows are rounded up to 4 bytes: 7 pixels of 24 bits are 168 bits, giving 6 words or 24
    // bytes.
    const size_t stored = size_t((width * bits + 31) / 32 * 4);
    return pattern(stored * size_t(height), unsigned(bits));
}

} // namespace

std::vector<std::pair<std::string, tt::Bytes>> seed_files() {
    std::vector<std::pair<std::string, tt::Bytes>> seeds;
    auto add = [&](const std::string &name, const BmpFile &f) {
        seeds.emplace_back(name, bmp_bytes(f));
    };
    for (int bits : {1, 2, 4, 8, 24, 32, 64}) {
        BmpFile f;
        f.width = 7;
        f.height = 3;
        f.bits = bits;
        f.data = uncompressed(7, 3, bits);
        add("plain" + std::to_string(bits) + ".bmp", f);
    }
    {
        BmpFile f;
        f.width = 5;
        f.height = 2;
        f.bits = 16;
        f.data = uncompressed(5, 2, 16);
        add("rgb16-555.bmp", f);
        f.compression = 3;
        f.masks = {0xf800, 0x07e0, 0x001f};
        add("rgb16-565.bmp", f);
        f.masks = {0x0f00, 0x00f0, 0x000f};
        add("rgb16-444.bmp", f);
        f.masks = {0xfc00, 0x03f0, 0x000f};
        add("rgb16-664.bmp", f);
        f.masks = {0, 0, 0};
        add("rgb16-zero-masks.bmp", f);
        f.header_size = 124;
        f.masks = {0x7c00, 0x03e0, 0x001f};
        add("rgb16-v5.bmp", f);
    }
    {
        BmpFile f;
        f.width = 3;
        f.height = -2;
        f.bits = 32;
        f.compression = 3;
        f.masks = {0xff000000, 0x00000ff0, 0x00ff0000};
        // The data is sized with the positive row count; the -2 above only marks the rows as
        // stored top down.
        f.data = uncompressed(3, 2, 32);
        add("rgb32-bf-topdown.bmp", f);
    }
    {
        BmpFile f;
        f.header_size = 12;
        f.width = 6;
        f.height = 2;
        f.bits = 8;
        f.data = uncompressed(6, 2, 8);
        add("os2-core8.bmp", f);
        f.header_size = 64;
        add("os2-v2.bmp", f);
        f.header_size = 108;
        add("v4-8.bmp", f);
    }
    {
        BmpFile f;
        f.width = 9;
        f.height = 4;
        f.bits = 8;
        f.compression = 1;
        // The first row is a run of three 7s, then three literals with a zero to keep the length
        // even, then 0, 0 to end the line.
        f.data = row({3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 2, 2, 1, 5, 9, 0, 0, 4, 1, 2, 3, 4, 0, 1});
        add("rle8.bmp", f);
        f.bits = 4;
        f.compression = 2;
        // A run alternates its two nibbles: 5, 0x12 gives 1 2 1 2 1. The 0, 2, 1, 1 is a move by
        // one column and one row.
        f.data = row({5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 3, 0xab, 0, 1});
        add("rle4.bmp", f);
        // OS/2 2.x header, compression 4: three-byte pixels.
        f.header_size = 64;
        f.bits = 24;
        f.compression = 4;
        // Counts are in pixels, not bytes: 0, 3 is followed by nine literal bytes, 4 to 12, and a
        // padding zero.
        f.data = row({3, 1, 2, 3, 0, 3, 4,  5,  6,  7, 8, 9, 10, 11, 12, 0, 0,
                      0, 0, 2, 1, 1, 2, 13, 14, 15, 0, 0, 9, 16, 17, 18, 0, 1});
        add("rle24-os2.bmp", f);
    }
    for (const char *kind : {"DXT1", "DXT3", "DXT5"}) {
        BmpFile f;
        f.width = 8;
        f.height = 8;
        f.bits = 16;
        // The first letter goes in the lowest byte, so DXT1 becomes 0x31545844.
        f.compression = uint32_t(kind[0]) | uint32_t(kind[1]) << 8 | uint32_t(kind[2]) << 16 |
                        uint32_t(kind[3]) << 24;
        // The digit picks the size: 64 bytes for DXT1, 128 for the other two.
        f.data = pattern(size_t(8 * 8 * (kind[3] == '1' ? 2 : 4) / 4 * 2), 3);
        add(std::string("dxt") + kind[3] + ".bmp", f);
    }
    return seeds;
}

} // namespace bmpfix
