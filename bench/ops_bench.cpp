// The operations of the peer-comparison harness, one benchmark each, named
// "ops/<row>" after its rows and run on its inputs ($PERF_INPUTS, default
// /tmp/perf-inputs: in24.bmp, in8.bmp, in8rle.bmp, 4096 x 4096). Each
// repetition times one call with the input already in memory, as the other
// tools' in-process figures do: decoding reads the file's bytes from memory,
// encoding writes them into a new buffer, and the picture operations start
// from a fresh copy of the decoded 24-bit picture (the copy is not timed).
// bench/tivra_inproc.py turns the repetitions into the harness's lines.
#include "ops_bench.h"

#include "bmp/bmp.h"
#include "core/alloc.h"
#include "filters/filters.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string input_path(const char *name) {
    const char *dir = std::getenv("PERF_INPUTS");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp/perf-inputs") + "/" + name;
}

std::vector<unsigned char> slurp(const std::string &path) {
    std::vector<unsigned char> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(size > 0 ? size_t(size) : 0);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

struct OpsInputs {
    std::vector<unsigned char> file24 = slurp(input_path("in24.bmp"));
    std::vector<unsigned char> file8 = slurp(input_path("in8.bmp"));
    std::vector<unsigned char> file_rle8 = slurp(input_path("in8rle.bmp"));
    PicRecord pic24{};

    OpsInputs() {
        if (!file24.empty()) ops_decode(file24, &pic24);
    }
    ~OpsInputs() { pic_free(pic24.pixels); }
};

OpsInputs &ops_inputs() {
    static OpsInputs all;
    return all;
}

using Clock = std::chrono::steady_clock;

void decode_row(benchmark::State &state, const std::vector<unsigned char> &file) {
    if (file.empty()) {
        state.SkipWithError("input missing: run make_inputs.sh or set PERF_INPUTS");
        return;
    }
    PicRecord warm{};
    ops_decode(file, &warm);
    pic_free(warm.pixels);
    for (auto _ : state) {
        PicRecord pic{};
        const Clock::time_point t0 = Clock::now();
        const bool ok = ops_decode(file, &pic);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pic.pixels);
        pic_free(pic.pixels);
    }
}

void BM_OpsDecode24(benchmark::State &s) { decode_row(s, ops_inputs().file24); }
void BM_OpsDecode8(benchmark::State &s) { decode_row(s, ops_inputs().file8); }
void BM_OpsDecodeRle8(benchmark::State &s) { decode_row(s, ops_inputs().file_rle8); }

// The writer into a new buffer of the file's size (plain malloc: the
// destination is the caller's memory, as for the other tools).
void BM_OpsEncode24(benchmark::State &state) {
    OpsInputs &in = ops_inputs();
    if (in.pic24.pixels == nullptr) {
        state.SkipWithError("input missing: run make_inputs.sh or set PERF_INPUTS");
        return;
    }
    const size_t capacity = in.file24.size() + 4096;
    auto encode = [&](double *seconds) {
        const Clock::time_point t0 = Clock::now();
        auto *memory = static_cast<unsigned char *>(std::malloc(capacity));
        FILE *stream = memory != nullptr ? fmemopen(memory, capacity, "wb") : nullptr;
        bool ok = stream != nullptr && bmp_write(stream, &in.pic24).ok();
        if (stream != nullptr) ok = std::fclose(stream) == 0 && ok;
        if (seconds != nullptr) *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (memory != nullptr) benchmark::DoNotOptimize(memory[capacity / 3]);
        std::free(memory);
        return ok;
    };
    encode(nullptr);
    for (auto _ : state) {
        double seconds = 0;
        if (!encode(&seconds)) state.SkipWithError("encode failed");
        state.SetIterationTime(seconds);
    }
}

} // namespace

bool ops_decode(const std::vector<unsigned char> &file, PicRecord *pic) {
    FILE *stream = fmemopen(const_cast<unsigned char *>(file.data()), file.size(), "rb");
    if (stream == nullptr) return false;
    *pic = PicRecord{};
    (void)bmp_read(stream, pic);
    std::fclose(stream);
    return pic->pixels != nullptr;
}

void ops_picture_row(benchmark::State &state, PicResult (*op)(PicRecord *)) {
    const PicRecord &source = ops_inputs().pic24;
    if (source.pixels == nullptr) {
        state.SkipWithError("input missing: run make_inputs.sh or set PERF_INPUTS");
        return;
    }
    const size_t bytes = size_t(source.width) * size_t(source.height) * 3;
    auto fresh_copy = [&](PicRecord *pic) {
        *pic = source;
        pic->pixels = static_cast<unsigned char *>(pic_alloc(bytes));
        std::memcpy(pic->pixels, source.pixels, bytes);
    };
    PicRecord warm;
    fresh_copy(&warm);
    if (!op(&warm).ok()) state.SkipWithError("operation refused");
    pic_free(warm.pixels);
    for (auto _ : state) {
        PicRecord pic;
        fresh_copy(&pic);
        const Clock::time_point t0 = Clock::now();
        const PicResult done = op(&pic);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!done.ok() || pic.pixels == nullptr) state.SkipWithError("operation failed");
        benchmark::DoNotOptimize(pic.pixels);
        pic_free(pic.pixels);
    }
}

namespace {

void BM_OpsSharpen(benchmark::State &s) {
    ops_picture_row(s, [](PicRecord *pic) { return pic_sharpen(pic, 2.5); });
}
void BM_OpsBlur(benchmark::State &s) {
    ops_picture_row(s, [](PicRecord *pic) { return pic_sharpen(pic, -2.5); });
}

} // namespace

OPS_BENCHMARK(BM_OpsDecode24, "decode24");
OPS_BENCHMARK(BM_OpsDecode8, "decode8");
OPS_BENCHMARK(BM_OpsDecodeRle8, "decode_rle8");
OPS_BENCHMARK(BM_OpsEncode24, "encode24");
OPS_BENCHMARK(BM_OpsSharpen, "sharpen");
OPS_BENCHMARK(BM_OpsBlur, "blur");
