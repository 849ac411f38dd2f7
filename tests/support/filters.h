// Pictures for the filter tests.
#pragma once

#include "core/alloc.h"
#include "core/record.h"
#include "support/test_support.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ft {

// A 24-bit picture whose buffer is exactly width x height x 3 bytes, so the
// sanitizer sees any read past the last pixel. `bytes` empty: a pattern.
inline void rgb_picture(PicRecord *pic, int width, int height, const tt::Bytes &bytes = {}) {
    pic_release(pic);
    pic->width = width;
    pic->height = height;
    pic->bits = 24;
    pic->colours = 0;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    pic->pixels = static_cast<unsigned char *>(pic_alloc(size));
    for (size_t i = 0; i < size; ++i)
        pic->pixels[i] = bytes.empty() ? static_cast<unsigned char>(i * 37 + 11) : bytes.at(i);
}

// Every byte the same value.
inline void flat_picture(PicRecord *pic, int width, int height, int value) {
    rgb_picture(pic, width, height, tt::flat_pixels(width, height, value, value, value));
}

// Every pixel the same colour.
inline void colour_picture(PicRecord *pic, int width, int height, int r, int g, int b) {
    rgb_picture(pic, width, height, tt::flat_pixels(width, height, r, g, b));
}

inline unsigned char *pixel(PicRecord *pic, int x, int y) {
    return pic->pixels +
           (static_cast<size_t>(y) * static_cast<size_t>(pic->width) + static_cast<size_t>(x)) * 3;
}

inline void set_grey(PicRecord *pic, int x, int y, int value) {
    std::memset(pixel(pic, x, y), value, 3);
}

inline std::string bytes_text(const unsigned char *p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(p[i]);
    return s;
}

} // namespace ft
