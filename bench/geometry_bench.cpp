// Geometry operations on a 4096 x 4096 picture. Each iteration restores the
// source picture (untimed) and times one operation.
#include "geometry/geometry.h"

#include "core/alloc.h"
#include "core/record.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

// Each source picture has 4096 x 4096 = 16,777,216 pixels, the count that all item rates here are
// based on.
constexpr int side = 4096;

// Keeps one buffer per depth, filled on first use and then reused, so every iteration at a depth
// starts from identical bytes. Any depth other than 24 or 1 shares the grey buffer. The returned
// reference stays valid until the program ends.
const std::vector<unsigned char> &source_bytes(int bits) {
    static std::vector<unsigned char> rgb, grey, mono;
    std::vector<unsigned char> &bytes = bits == 24 ? rgb : bits == 1 ? mono : grey;
    if (bytes.empty()) {
        bytes.resize(size_t(side) * size_t(pic_row_bytes(bits, side)));
        unsigned v = 12345;
        for (unsigned char &b : bytes) {
            v = v * 1103515245u + 12345u;
            // Takes bits 16 to 23, as the low bits of this generator repeat quickly.
            b = static_cast<unsigned char>(v >> 16);
        }
    }
    return bytes;
}

// Releases what the previous operation left, then sets size and depth again because the operation
// may have changed them. The record must be zeroed before the first call, since it is released
// first.
void load(PicRecord *pic, int bits) {
    const std::vector<unsigned char> &bytes = source_bytes(bits);
    pic_release(pic);
    pic->width = side;
    pic->height = side;
    pic->bits = bits;
    pic->colours = bits == 24 ? 0 : 256;
    pic->pixels = static_cast<unsigned char *>(pic_alloc(bytes.size()));
    std::memcpy(pic->pixels, bytes.data(), bytes.size());
}

template <typename Op> void run(benchmark::State &state, int bits, Op op) {
    PicRecord pic{};
    for (auto _ : state) {
        // The operation replaces the picture, so it is restored before each call with the clock
        // stopped.
        state.PauseTiming();
        load(&pic, bits);
        state.ResumeTiming();
        op(&pic);
        benchmark::DoNotOptimize(pic.pixels);
    }
    // Counts source pixels, not result pixels: shrinking to 1500 x 1000 still counts 16,777,216
    // per iteration, so compare rates between depths rather than between operations.
    state.SetItemsProcessed(state.iterations() * int64_t{side} * side);
    pic_release(&pic);
}

int bits_of(const benchmark::State &state) { return static_cast<int>(state.range(0)); }

void BM_ResizeDown(benchmark::State &state) {
    run(state, bits_of(state), [](PicRecord *p) { (void)pic_resize(p, 1500, 1000); });
}
void BM_ResizeUp(benchmark::State &state) {
    run(state, bits_of(state), [](PicRecord *p) { (void)pic_resize(p, 5000, 5000); });
}
void BM_Crop(benchmark::State &state) {
    run(state, bits_of(state), [](PicRecord *p) { Pic_Crop(p, 100, 200, 3500, 3000); });
}
void BM_QuarterTurn(benchmark::State &state) {
    run(state, bits_of(state), [](PicRecord *p) { Pic_Rotate(p); });
}
void BM_Rotate30(benchmark::State &state) {
    run(state, bits_of(state), [](PicRecord *p) { (void)pic_rotate_angle(p, 30.0); });
}

// The tilt made row by row, as a file-to-file tilt writes it: canvas rows
// in batches of about 1 MiB into one reused area, on one thread.
void BM_ShearRows(benchmark::State &state) {
    PicRecord pic{};
    // Loaded once, as the rows are written to area and the source is only read.
    load(&pic, bits_of(state));
    PicShearRows plan;
    if (!pic_shear_rows_ready(&pic, 30.0, 0, &plan)) {
        state.SkipWithError("no plan");
        return;
    }
    const int64_t row = pic_row_bytes(pic.bits, plan.width);
    // Whole rows that fit in 1 MiB, and at least one when a row is longer. Rows of 16,000 bytes
    // give 1,048,576 / 16,000 = 65.
    const int64_t batch = std::max<int64_t>(1, (int64_t{1} << 20) / row);
    std::vector<unsigned char> area(static_cast<size_t>(batch * row));
    for (auto _ : state) {
        // The last batch is cut to the rows left: 100 rows in batches of 65 go as 65 and 35, so
        // area is never overrun.
        for (int64_t first = 0; first < plan.height; first += batch)
            pic_shear_rows(&pic, pic_rows_view(&pic), plan, first,
                           std::min(batch, plan.height - first), area.data());
        benchmark::DoNotOptimize(area.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{side} * side);
    pic_release(&pic);
}

} // namespace

// Arguments are bits per pixel. Rates use wall time, since CPU time by default covers the calling
// thread alone and would miss work done on others.
BENCHMARK(BM_ResizeDown)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeUp)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crop)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuarterTurn)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate30)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShearRows)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
