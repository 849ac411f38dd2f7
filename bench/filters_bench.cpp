// Tone adjustment, sharpen, blur and the shared-pass effects on a 4096 x 4096
// 24-bit picture.
#include "core/alloc.h"
#include "core/record.h"
#include "filters/filters.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int bench_side = 4096;

// A picture with smooth areas, edges and noise, so the filters see a mix of
// values instead of one repeated byte.
void bench_picture(PicRecord *pic) {
    *pic = PicRecord{};
    pic->width = bench_side;
    pic->height = bench_side;
    pic->bits = 24;
    const size_t size = size_t{bench_side} * bench_side * 3;
    pic->pixels = static_cast<unsigned char *>(pic_alloc(size));
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const size_t x = i / 3 % bench_side, y = i / 3 / bench_side;
        const unsigned smooth = static_cast<unsigned>((x + 2 * y) / 48);
        pic->pixels[i] = static_cast<unsigned char>(smooth + (state & 31) + (i % 3) * 40);
    }
}

void set_bytes(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench_side * bench_side * 3);
}

void BM_Adjust(benchmark::State &state) {
    PicRecord pic;
    bench_picture(&pic);
    for (auto _ : state) {
        (void)pic_adjust(&pic, 5, -5, 10, 3, 5, 0, 255);
        benchmark::DoNotOptimize(pic.pixels);
    }
    set_bytes(state);
    pic_release(&pic);
}
BENCHMARK(BM_Adjust)->Unit(benchmark::kMillisecond);

void BM_Sharpen(benchmark::State &state) {
    PicRecord pic;
    bench_picture(&pic);
    const double amount = static_cast<double>(state.range(0)) / 10.0;
    for (auto _ : state) {
        (void)pic_sharpen(&pic, amount);
        benchmark::DoNotOptimize(pic.pixels);
    }
    set_bytes(state);
    pic_release(&pic);
}
// 2.5 sharpens, -2.5 blurs.
BENCHMARK(BM_Sharpen)->Arg(25)->Arg(-25)->Unit(benchmark::kMillisecond);

void BM_Effect(benchmark::State &state) {
    PicRecord pic;
    bench_picture(&pic);
    const int effect = static_cast<int>(state.range(0));
    for (auto _ : state) {
        (void)pic_effect(&pic, effect);
        benchmark::DoNotOptimize(pic.pixels);
    }
    set_bytes(state);
    pic_release(&pic);
}
// The shared pass: gradient, stretch, tint, emboss, relief, and a plain copy.
BENCHMARK(BM_Effect)->Arg(6)->Arg(15)->Arg(16)->Arg(17)->Arg(18)->Arg(24)->Unit(
    benchmark::kMillisecond);

} // namespace
