// Colour conversions on a 4096 x 4096 photographic-like picture: smooth
// colour fields with fine texture and noise, so that neighbouring pixels
// rarely repeat a colour exactly (the hard case for the remap cache).
#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "core/alloc.h"
#include "core/record.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int side = 4096;

// The picture at `size` x `size`: the same colour fields over the whole,
// the same texture per pixel.
std::vector<unsigned char> photo_of(int size) {
    std::vector<unsigned char> px(size_t{static_cast<size_t>(size)} * static_cast<size_t>(size) *
                                  3);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto noise = [&state] {
        state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
        const auto r = static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
        return static_cast<double>(r % 7) + static_cast<double>((r >> 8) % 7) - 6.0;
    };
    for (int y = 0; y < size; ++y) {
        const double fy = y / static_cast<double>(size);
        for (int x = 0; x < size; ++x) {
            const double fx = x / static_cast<double>(size);
            const double texture =
                6 * std::sin(x * 0.9 + 2 * std::sin(y * 0.05)) * std::sin(y * 0.7);
            const double field[3] = {70 + 110 * fx + 30 * std::sin(7.1 * fx + 3.3 * fy),
                                     70 + 110 * fy + 25 * std::sin(2.3 * fx - 5.9 * fy + 1.0),
                                     180 - 55 * (fx + fy) + 35 * std::sin(4.4 * fx * fy + 0.5)};
            unsigned char *p = &px[(size_t{static_cast<size_t>(y)} * static_cast<size_t>(size) +
                                    static_cast<size_t>(x)) *
                                   3];
            for (int c = 0; c < 3; ++c) {
                const double v = field[c] + texture + noise() + 0.5;
                p[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return px;
}

const std::vector<unsigned char> &photo() {
    static const std::vector<unsigned char> pixels = photo_of(side);
    return pixels;
}

// A fresh 24-bit copy of a square picture for each run (the operations
// replace it): the photograph unless told.
void load(PicRecord *pic, const std::vector<unsigned char> &px = photo(), int size = side) {
    pic_release(pic);
    pic->width = size;
    pic->height = size;
    pic->bits = 24;
    pic->colours = 0;
    pic->pixels = static_cast<unsigned char *>(pic_alloc(px.size()));
    std::memcpy(pic->pixels, px.data(), px.size());
}

template <void (*Operation)(PicRecord *)> void run(benchmark::State &state) {
    PicRecord pic{};
    for (auto _ : state) {
        state.PauseTiming();
        load(&pic);
        state.ResumeTiming();
        Operation(&pic);
        benchmark::DoNotOptimize(pic.pixels);
    }
    pic_release(&pic);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * side * side * 3);
}

void grey(PicRecord *pic) { (void)pic_to_grey(pic); }
void dither(PicRecord *pic) { Pic_Dither(pic); }
void quantise(PicRecord *pic) { (void)pic_quantise(pic); }

// The palette the quantiser makes for this picture: what one picture would
// be given from another through the remap entry point.
const unsigned char *quantised_palette() {
    static unsigned char palette[768];
    static const bool made = [] {
        PicRecord pic{};
        load(&pic);
        (void)pic_quantise(&pic);
        std::memcpy(palette, pic.palette, sizeof palette);
        pic_release(&pic);
        return true;
    }();
    (void)made;
    return palette;
}

void remap(PicRecord *pic) { (void)pic_remap(pic, quantised_palette(), 256); }

void BM_ColourGrey(benchmark::State &s) { run<grey>(s); }
void BM_ColourDither(benchmark::State &s) { run<dither>(s); }
void BM_ColourQuantise(benchmark::State &s) { run<quantise>(s); }
void BM_ColourRemap(benchmark::State &s) {
    quantised_palette();
    run<remap>(s);
}

// The same size of picture in two colours taking turns, pixel by pixel: the
// colours fall in one slot of the answer cache, so every pixel misses it and
// is searched afresh. Compare with BM_ColourRemap: a search bounded per
// pixel keeps this within a small factor of the photograph.
void alternating(PicRecord *pic) {
    const auto &px = photo();
    pic_release(pic);
    pic->width = side;
    pic->height = side;
    pic->bits = 24;
    pic->colours = 0;
    pic->pixels = static_cast<unsigned char *>(pic_alloc(px.size()));
    const unsigned char colours[2][3] = {{0x10, 0x20, 0x30}, {0x90, 0xA0, 0xF0}};
    for (size_t i = 0; i < px.size() / 3; ++i)
        std::memcpy(pic->pixels + 3 * i, colours[(i + i / side) & 1], 3);
}

void BM_ColourRemapAlternating(benchmark::State &s) {
    PicRecord pic{};
    const unsigned char *palette = quantised_palette();
    for (auto _ : s) {
        s.PauseTiming();
        alternating(&pic);
        s.ResumeTiming();
        (void)pic_remap(&pic, palette, 256);
        benchmark::DoNotOptimize(pic.pixels);
    }
    pic_release(&pic);
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * side * side * 3);
}

// Palettes packed into a small part of the colour space, where the cell
// lists are long: all 256 entries in one 7 x 7 x 6 block of colours, and
// every grey. Each is mapped from a picture of uniform noise (every pixel a
// new colour, all cells used) and from one of colours within 3 of its own
// entries (the pixels crowd where the entries do). Per byte they should stay
// within a small factor of BM_ColourRemap. The photograph's own palette
// over the same noise (palette 2) gives the cost of noise itself.
enum class Packed { block, grey, photo };
constexpr int packed_side = 2048;

const unsigned char *packed_palette(Packed kind) {
    if (kind == Packed::photo) return quantised_palette();
    static unsigned char palettes[2][768];
    unsigned char *palette = palettes[kind == Packed::block ? 0 : 1];
    for (int i = 0; i < 256; ++i) {
        unsigned char *e = palette + 3 * i;
        if (kind == Packed::block) {
            e[0] = static_cast<unsigned char>(125 + i % 7);
            e[1] = static_cast<unsigned char>(125 + i / 7 % 7);
            e[2] = static_cast<unsigned char>(125 + i / 49);
        } else {
            e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
        }
    }
    return palette;
}

void packed_picture(PicRecord *pic, const unsigned char *palette, bool near) {
    const size_t bytes = size_t{packed_side} * packed_side * 3;
    pic_release(pic);
    pic->width = packed_side;
    pic->height = packed_side;
    pic->bits = 24;
    pic->colours = 0;
    pic->pixels = static_cast<unsigned char *>(pic_alloc(bytes));
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (size_t i = 0; i < bytes; i += 3) {
        state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
        const auto r = static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
        for (size_t c = 0; c < 3; ++c) {
            if (!near) {
                pic->pixels[i + c] = static_cast<unsigned char>(r >> (8 * c));
                continue;
            }
            const int v = palette[3 * (r >> 24) + c] + static_cast<int>((r >> (4 * c)) % 7) - 3;
            pic->pixels[i + c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

void BM_ColourRemapPacked(benchmark::State &s) {
    const unsigned char *palette = packed_palette(static_cast<Packed>(s.range(0)));
    const bool near = s.range(1) != 0;
    PicRecord pic{};
    for (auto _ : s) {
        s.PauseTiming();
        packed_picture(&pic, palette, near);
        s.ResumeTiming();
        (void)pic_remap(&pic, palette, 256);
        benchmark::DoNotOptimize(pic.pixels);
    }
    pic_release(&pic);
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * packed_side * packed_side * 3);
}

// The photograph made at the packed pictures' size, over its own palette:
// the typical picture of their size to compare them with.
void BM_ColourRemapPhotoOfPackedSize(benchmark::State &s) {
    static const std::vector<unsigned char> px = photo_of(packed_side);
    const unsigned char *palette = quantised_palette();
    PicRecord pic{};
    for (auto _ : s) {
        s.PauseTiming();
        load(&pic, px, packed_side);
        s.ResumeTiming();
        (void)pic_remap(&pic, palette, 256);
        benchmark::DoNotOptimize(pic.pixels);
    }
    pic_release(&pic);
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * packed_side * packed_side * 3);
}

// The plain search of every pixel, without the cache or the cell lists,
// over the top eighth of the same picture (compare bytes per second).
void BM_ColourRemapPlainSearch(benchmark::State &s) {
    PicRecord pic{};
    std::memcpy(pic.palette, quantised_palette(), 768);
    const auto &px = photo();
    std::vector<unsigned char> out(size_t{side} * side / 8);
    for (auto _ : s) {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<unsigned char>(
                pal_nearest(&pic, px[3 * i], px[3 * i + 1], px[3 * i + 2], 256));
        benchmark::DoNotOptimize(out.data());
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * side * side * 3 / 8);
}

} // namespace

BENCHMARK(BM_ColourGrey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourDither)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourQuantise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourRemap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourRemapAlternating)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourRemapPacked)
    ->ArgNames({"palette", "near"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ColourRemapPhotoOfPackedSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourRemapPlainSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
