// What a BMP file's headers say, and how much of its pixel data it holds,
// without decoding the pixels.
#pragma once

#include "core/status.h"

#include <cstdint>

struct BmpFacts {
    long long file_size = 0;
    uint32_t header_size = 0;
    const char *header_kind = ""; // "BITMAPINFOHEADER", "OS/2 BITMAPINFOHEADER2", ...
    int32_t width = 0;
    int32_t stored_height = 0; // negative: rows stored top row first
    int stored_bits = 0;       // bit count in the file
    int read_bits = 0;         // depth after reading (1, 4, 8, 24); 0: a count never read
    int colours = 0;
    uint32_t compression = 0;
    const char *compression_name = "";
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue; zero where the file has none
    uint32_t data_offset = 0;
    // Rows the file ends before supplying (they read as black); -1 when not
    // known (compressed data the reader does not decode). For run-length
    // data, from the row its codes had reached when the data ran out
    // (counted as missing when part of it was reached): `ends_at_pixel` of
    // it were, and `ends_in_data` says the data ran out.
    long long missing_rows = 0;
    bool ends_in_data = false;
    long long ends_at_pixel = 0;
};

// Reads the headers of `name`. Not ok when the file cannot be opened or its
// headers are refused, with the reason's detail (e.g. the header size).
PicResult bmp_file_facts(const char *name, BmpFacts *facts);
