// Hand-made BMP files for the codec tests and the fuzz seed corpus.
#pragma once

#include "support/test_support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bmpfix {

struct BmpFile {
    uint32_t header_size = 40;
    int32_t width = 1;
    int32_t height = 1;
    int bits = 24;
    uint32_t compression = 0;
    // 40-byte headers: written after the header; 52 bytes and more: inside it.
    std::vector<uint32_t> masks;
    int palette_entries = -1; // -1: 2^bits for bits up to 8, else none
    tt::Bytes data;           // the stored pixel data
    int64_t data_offset = -1; // -1: directly after the palette
};

// The palette entry i of every fixture, as R, G, B.
inline uint8_t pal_r(int i) { return uint8_t(i); }
inline uint8_t pal_g(int i) { return uint8_t(i ^ 0x55); }
inline uint8_t pal_b(int i) { return uint8_t(255 - i); }

inline tt::Bytes bmp_bytes(const BmpFile &f) {
    tt::Bytes b(14 + f.header_size, 0);
    b[0] = 'B';
    b[1] = 'M';
    tt::put32(b, 14, f.header_size);
    if (f.header_size == 12) {
        tt::put16(b, 18, uint32_t(f.width));
        tt::put16(b, 20, uint32_t(f.height));
        tt::put16(b, 22, 1);
        tt::put16(b, 24, uint32_t(f.bits));
    } else {
        tt::put32(b, 18, uint32_t(f.width));
        tt::put32(b, 22, uint32_t(f.height));
        tt::put16(b, 26, 1);
        tt::put16(b, 28, uint32_t(f.bits));
        if (f.header_size >= 20) tt::put32(b, 30, f.compression);
    }
    for (size_t i = 0; i < f.masks.size(); ++i) {
        if (f.header_size == 40)
            tt::put32(b, b.size(), f.masks[i]);
        else if (f.header_size >= 52)
            tt::put32(b, 54 + 4 * i, f.masks[i]);
    }
    int entries = f.palette_entries;
    if (entries < 0) entries = (f.bits >= 0 && f.bits <= 8) ? 1 << f.bits : 0;
    for (int i = 0; i < entries; ++i) {
        b.push_back(pal_b(i));
        b.push_back(pal_g(i));
        b.push_back(pal_r(i));
        if (f.header_size != 12) b.push_back(0);
    }
    const size_t offset = f.data_offset < 0 ? b.size() : size_t(f.data_offset);
    tt::put32(b, 10, uint32_t(offset));
    if (b.size() < offset) b.resize(offset, 0);
    b.resize(offset);
    b.insert(b.end(), f.data.begin(), f.data.end());
    return b;
}

// Reads a BMP held in memory with bmp_read and returns its result.
PicResult read_bmp(const tt::Bytes &bytes, PicRecord *pic);

// Runs of bytes, written the way a stored row reads.
inline tt::Bytes row(std::initializer_list<int> bytes) {
    tt::Bytes r;
    for (int v : bytes)
        r.push_back(uint8_t(v));
    return r;
}

inline tt::Bytes cat(std::initializer_list<tt::Bytes> parts) {
    tt::Bytes all;
    for (const tt::Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The fuzz seed corpus: small files of every depth and compression.
std::vector<std::pair<std::string, tt::Bytes>> seed_files();

} // namespace bmpfix
