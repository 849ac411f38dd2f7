// Shared pieces of the harness-row benchmarks (ops_bench.cpp and the files
// beside it): one timed call per repetition, named "ops/<row>".
#pragma once

#include "core/status.h"
#include "tivra1.h"

#include <benchmark/benchmark.h>

#include <vector>

// Decodes BMP file bytes held in memory into a new record.
bool ops_decode(const std::vector<unsigned char> &file, PicRecord *pic);
// Times `op` on a fresh copy of the harness's 24-bit picture per repetition.
void ops_picture_row(benchmark::State &state, PicResult (*op)(PicRecord *));

#define OPS_CONCAT2(a, b) a##b
#define OPS_CONCAT(a, b) OPS_CONCAT2(a, b)
// One call per repetition, timed by the benchmark itself; the repetitions
// come from --benchmark_repetitions.
#define OPS_BENCHMARK(fn, row)                                                                     \
    static benchmark::internal::Benchmark *OPS_CONCAT(ops_registered_, __LINE__) =                 \
        benchmark::RegisterBenchmark("ops/" row, fn)                                               \
            ->Iterations(1)                                                                        \
            ->UseManualTime()                                                                      \
            ->Unit(benchmark::kMillisecond)
