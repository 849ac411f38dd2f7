// Palette remap: every pixel becomes the index of the nearest of the first
// `count` palette entries, with no table and no error spreading.
//
// The answer for a colour is what a plain walk over the entries gives
// (pal_nearest): the smallest squared distance, the lowest index on a tie,
// and index 0 when no entry is closer than 100,000. Two things make it
// cheaper without changing it:
// - the entries are sorted on their most spread channel, and the search
//   walks outwards from the pixel's value on that channel, stopping on each
//   side once that channel's difference alone exceeds the best distance;
// - answers are kept in a direct-mapped cache keyed by the whole colour,
//   since pictures repeat their colours a great deal; a hit is the answer
//   that the search gave for that very colour.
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
constexpr uint32_t remap_empty = 0xFFFFFFFFu;

// Slots: about one per pixel, between 2^10 and 2^20 (4 MiB). Past that the
// hit rate of photographs barely grows.
int remap_cache_bits(int64_t pixels) {
    int bits = 10;
    while (bits < 20 && (int64_t{1} << bits) < pixels)
        ++bits;
    return bits;
}

// The slot of a colour is made of the low bits of its channels (7, 7 and 6
// of them for 2^20 slots). Neighbouring pixels have near colours, which then
// sit in near slots, often in one cache line: a hashed slot would send each
// look-up to a different line of a table too large for the processor's
// caches. Colours that share a slot differ in their high bits, so they are
// seldom wanted at the same time.
struct RemapSlots {
    unsigned shift_r, shift_g;
    uint32_t mask_r, mask_g, mask_b;
};

RemapSlots remap_slots(int bits) {
    const int bits_r = bits / 3 + (bits % 3 > 0 ? 1 : 0);
    const int bits_g = bits / 3 + (bits % 3 > 1 ? 1 : 0);
    const int bits_b = bits / 3;
    return {static_cast<unsigned>(bits_g + bits_b), static_cast<unsigned>(bits_b),
            (1u << bits_r) - 1, (1u << bits_g) - 1, (1u << bits_b) - 1};
}

inline uint32_t remap_slot(const RemapSlots &slots, const unsigned char *px) {
    return (px[0] & slots.mask_r) << slots.shift_r | (px[1] & slots.mask_g) << slots.shift_g |
           (px[2] & slots.mask_b);
}

// The first `count` entries sorted on one channel (the key).
struct RemapSearch {
    int count;
    int channel;
    int first_at[257]; // first sorted position whose key is >= v
    unsigned char key[256];
    unsigned char index[256];
    unsigned char rgb[256][3];
};

void remap_prepare(RemapSearch &search, const PicRecord *pic, int count) {
    search.count = count;
    // The channel whose values spread most prunes the walk best.
    int64_t best_spread = -1;
    search.channel = 0;
    for (int c = 0; c < 3; ++c) {
        int64_t sum = 0, squares = 0;
        for (int i = 0; i < count; ++i) {
            sum += pic->palette[i][c];
            squares += pic->palette[i][c] * pic->palette[i][c];
        }
        const int64_t spread = squares * count - sum * sum;
        if (spread > best_spread) best_spread = spread, search.channel = c;
    }
    // Counting sort on the key.
    int at_value[257] = {};
    for (int i = 0; i < count; ++i)
        ++at_value[pic->palette[i][search.channel] + 1];
    for (int v = 1; v <= 256; ++v)
        at_value[v] += at_value[v - 1];
    std::memcpy(search.first_at, at_value, sizeof at_value);
    for (int i = 0; i < count; ++i) {
        const int pos = at_value[pic->palette[i][search.channel]]++;
        search.key[pos] = pic->palette[i][search.channel];
        search.index[pos] = static_cast<unsigned char>(i);
        std::memcpy(search.rgb[pos], pic->palette[i], 3);
    }
}

// Same answer as pal_nearest over the same entries: every entry that could
// be nearest, or tie with the nearest, is examined, and ties go to the
// lowest index whatever the order of examination.
int remap_nearest(const RemapSearch &search, const unsigned char *px) {
    int best = 100000;
    int best_index = 0;
    bool found = false;
    const int v = px[search.channel];
    auto consider = [&](int pos) {
        const unsigned char *e = search.rgb[pos];
        const int dr = e[0] - px[0], dg = e[1] - px[1], db = e[2] - px[2];
        const int d = dr * dr + dg * dg + db * db;
        const int i = search.index[pos];
        if (d < best || (found && d == best && i < best_index)) {
            best = d;
            best_index = i;
            found = true;
        }
    };
    const int start = search.first_at[v];
    for (int pos = start; pos < search.count; ++pos) {
        const int dk = search.key[pos] - v;
        if (dk * dk > best) break;
        consider(pos);
    }
    for (int pos = start - 1; pos >= 0; --pos) {
        const int dk = v - search.key[pos];
        if (dk * dk > best) break;
        consider(pos);
    }
    return best_index;
}

} // namespace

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

PicResult pic_remap(PicRecord *pic, const unsigned char *palette, int count) {
    const int bits = pic->bits;
    if (PicResult s = pic_check(pic, {1, 4, 8, 24}); !s.ok()) return s;
    pic->scratch = nullptr;
    pic_progress(pic, 15, 100);
    int64_t pixel_count = 0;
    int64_t total = 0; // also the progress total: fits an int
    if (PicResult s = pic_size_mul(pic->width, pic->height, &pixel_count); !s.ok()) return s;
    if (PicResult s = pic_size_mul(pixel_count, 3, &total); !s.ok()) return s;

    // All three blocks are asked for before any failure is reported.
    PicBuffer output, cache_block, rgb_block;
    const PicResult got_output = output.allocate(static_cast<size_t>(pixel_count));
    const int cache_bits = remap_cache_bits(pixel_count);
    const size_t cache_bytes = (size_t{1} << cache_bits) * sizeof(uint32_t);
    const PicResult got_cache = cache_block.allocate(cache_bytes);
    PicResult got_rgb;
    if (bits != 24) got_rgb = rgb_block.allocate(static_cast<size_t>(total));
    if (!got_output.ok() || !got_cache.ok() || !got_rgb.ok()) return PicStatus::out_of_memory;
    unsigned char *rgb = bits != 24 ? rgb_block.get() : pic->pixels;
    auto *cache = cache_block.as<uint32_t>();
    if (bits != 24) pic_expand_into(pic, rgb, false);
    if (palette != nullptr) std::memmove(pic->palette, palette, sizeof pic->palette);
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    std::memset(cache, 0xFF, cache_bytes);
    const RemapSlots slots = remap_slots(cache_bits);
    RemapSearch search;
    remap_prepare(search, pic, count);

    const int width = pic->width;
    const int height = pic->height;
    const int progress_total = static_cast<int>(total);
    for (int y = 0; y < height; ++y) {
        const int64_t row_start = int64_t{y} * width;
        const unsigned char *px = rgb + row_start * 3;
        unsigned char *out = output.get() + row_start;
        for (int x = 0; x < width; ++x, px += 3) {
            if (pic->progress != nullptr)
                pic->progress(static_cast<int>((row_start + x) * 3), progress_total);
            const uint32_t colour = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
            uint32_t &slot = cache[remap_slot(slots, px)];
            if (slot != remap_empty && slot >> 8 == colour) {
                out[x] = static_cast<unsigned char>(slot & 0xFF);
                continue;
            }
            const int index = remap_nearest(search, px);
            slot = colour << 8 | static_cast<uint32_t>(index);
            out[x] = static_cast<unsigned char>(index);
        }
    }

    pic_free(pic->pixels);
    pic->pixels = output.release();
    pic->bits = 8;
    pic->colours = 256;
    return PicStatus::ok;
}
