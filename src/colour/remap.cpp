// Palette remap: every pixel becomes the index of the nearest of the first
// `count` palette entries, with no table and no error spreading.
//
// The search is a plain walk over the entries; pictures repeat their
// colours a great deal, so the answers are kept in a small direct-mapped
// cache keyed by the whole colour. A hit returns exactly what the search
// returned for that colour.
#include "colour/colour.h"
#include "colour/colour_internal.h"

#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

#include <cstring>

namespace {

// Cache slots hold (colour << 8) | index. All ones marks an empty slot; it
// is also what white mapped to index 255 would store, so that one answer is
// never kept and simply searched again.
constexpr int remap_cache_bits = 16;
constexpr size_t remap_cache_slots = size_t{1} << remap_cache_bits;
constexpr uint32_t remap_empty = 0xFFFFFFFFu;

inline uint32_t remap_slot(uint32_t colour) {
    return (colour * 0x9E3779B1u) >> (32 - remap_cache_bits);
}

}  // namespace

int pal_nearest(const PicRecord *pic, int r, int g, int b, int count) {
    if (count > 256) count = 256;
    int best = 100000;
    int best_index = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char *e = pic->palette[i];
        const int dr = e[0] - r, dg = e[1] - g, db = e[2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return best_index;
}

void pic_remap(PicRecord *pic, const unsigned char *palette, int count) {
    const int bits = pic->bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        pic_set_status(PicStatus::unsupported_depth, bits);
        return;
    }
    if (pic->pixels == nullptr) {
        pic_set_status(PicStatus::no_picture);
        return;
    }
    if (pic->width <= 0 || pic->height <= 0) {
        pic_set_status(PicStatus::bad_size);
        return;
    }
    pic_progress(pic, 15, 100);
    const int64_t pixel_count = pic_size_mul(pic->width, pic->height);
    const int64_t total = pic_size_mul(pixel_count, 3);  // also the progress total: fits an int
    if (pixel_count < 0 || total < 0) {
        pic_set_status(PicStatus::too_large);
        return;
    }

    // Palette pictures are expanded into a work buffer first, through their
    // own palette, before the new palette replaces it.
    auto *output = static_cast<unsigned char *>(pic_alloc(static_cast<size_t>(pixel_count)));
    auto *cache = static_cast<uint32_t *>(pic_alloc(remap_cache_slots * sizeof(uint32_t)));
    unsigned char *rgb = pic->pixels;
    if (bits != 24) rgb = static_cast<unsigned char *>(pic_alloc(static_cast<size_t>(total)));
    if (output == nullptr || cache == nullptr || rgb == nullptr) {
        pic_free(output);
        pic_free(cache);
        if (rgb != pic->pixels) pic_free(rgb);
        pic_set_status(PicStatus::out_of_memory);
        return;
    }
    if (bits != 24) pic_expand_into(pic, rgb, false);
    if (palette != nullptr) std::memmove(pic->palette, palette, sizeof pic->palette);
    pic->scratch = nullptr;
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    std::memset(cache, 0xFF, remap_cache_slots * sizeof(uint32_t));

    const int width = pic->width;
    const int height = pic->height;
    const int progress_total = static_cast<int>(total);
    for (int y = 0; y < height; ++y) {
        const int64_t row_start = int64_t{y} * width;
        const unsigned char *px = rgb + row_start * 3;
        unsigned char *out = output + row_start;
        for (int x = 0; x < width; ++x, px += 3) {
            if (pic->progress != nullptr)
                pic->progress(static_cast<int>((row_start + x) * 3), progress_total);
            const uint32_t colour = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
            uint32_t &slot = cache[remap_slot(colour)];
            if (slot != remap_empty && slot >> 8 == colour) {
                out[x] = static_cast<unsigned char>(slot & 0xFF);
                continue;
            }
            const int index = pal_nearest(pic, px[0], px[1], px[2], count);
            slot = colour << 8 | static_cast<uint32_t>(index);
            out[x] = static_cast<unsigned char>(index);
        }
    }

    pic_free(cache);
    if (rgb != pic->pixels) pic_free(rgb);
    pic_free(pic->pixels);
    pic->pixels = output;
    pic->bits = 8;
    pic->colours = 256;
    pic_set_status(PicStatus::ok);
}
