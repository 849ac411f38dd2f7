// BMP codec throughput on 4096 x 4096 pictures: reading and writing 24-bit
// and 8-bit files and reading an RLE8 one and a 64-bit one, beside a plain
// memcpy of the same number of bytes. Figures are bytes of the file per
// second.
#include "bmp/bmp.h"
#include "core/alloc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Width and height of both pictures: 16,777,216 pixels, which is 16 MiB of pixel data at 8 bits,
// 48 MiB at 24 and 128 MiB at 64.
constexpr int side = 4096;

// The process id keeps two runs at the same time from overwriting each other's files. Within one
// process the same name gives the same path.
std::string temp_path(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/tivra-bench-" +
           std::to_string(::getpid()) + "-" + name;
}

// Size found by seeking to the end. A file that can't be opened counts as 0 bytes, which makes the
// reported rate 0 rather than stopping the run.
long file_size(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// A deterministic picture with smooth areas and noisy ones, so that RLE8
// coding has both runs and literal stretches.
void make_picture(PicRecord *pic, int bits) {
    *pic = PicRecord{};
    pic->width = side;
    pic->height = side;
    pic->bits = bits;
    pic->colours = bits == 8 ? 256 : 0;
    for (int i = 0; i < 256; ++i) {
        pic->palette[i][0] = static_cast<unsigned char>(i);
        pic->palette[i][1] = static_cast<unsigned char>(255 - i);
        // The product wraps to a byte: entry 100 gets 300 - 256 = 44.
        pic->palette[i][2] = static_cast<unsigned char>(i * 3);
    }
    // Pixel rows in memory are packed with no padding, so the offsets below are plain multiples of
    // width times bpp.
    const size_t bpp = bits == 24 ? 3 : 1;
    const size_t size = size_t(side) * side * bpp;
    pic->pixels = static_cast<unsigned char *>(pic_alloc(size));
    uint32_t seed = 12345;
    for (size_t y = 0; y < size_t(side); ++y) {
        for (size_t x = 0; x < size_t(side) * bpp; ++x) {
            // The generator steps for smooth bytes too, so the noise at a position doesn't depend
            // on the pattern. Unsigned arithmetic wraps modulo 2^32, and the top byte is used
            // because the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            // Tiles of 256 x 256 pixels, noisy on every third diagonal. Pixel (300, 100) is in
            // tile (1, 0), and 1 % 3 is not 0, so it is smooth with value 300/16 + 100/16 = 18 + 6
            // = 24. Dividing x by bpp first gives the three channels of a smooth pixel the same
            // value.
            const bool noisy = ((x / bpp / 256) + (y / 256)) % 3 == 0;
            const unsigned smooth = unsigned((x / bpp / 16 + y / 16) & 255);
            pic->pixels[y * size_t(side) * bpp + x] =
                static_cast<unsigned char>(noisy ? (seed >> 24) : smooth);
        }
    }
}

// RLE8: runs of equal bytes as count/value pairs, other stretches as
// literal runs, an end-of-line pair after each row and end of picture.
std::vector<unsigned char> encode_rle8(const PicRecord &pic) {
    std::vector<unsigned char> out;
    // BMP stores the bottom row first while pixels holds the top row first, so the rows are walked
    // backwards.
    for (int y = pic.height - 1; y >= 0; --y) {
        const unsigned char *row = pic.pixels + size_t(y) * size_t(pic.width);
        int x = 0;
        while (x < pic.width) {
            int run = 1;
            // The count must fit in one byte, so a longer run is split, and a run never crosses
            // the end of a row.
            while (x + run < pic.width && run < 255 && row[x + run] == row[x])
                ++run;
            if (run >= 3) {
                out.push_back(static_cast<unsigned char>(run));
                out.push_back(row[x]);
                x += run;
                continue;
            }
            // Reached only when fewer than three equal bytes start at x, so the scan takes at
            // least one byte and the outer loop moves on. It stops where three equal bytes begin,
            // leaving them to be coded as a run.
            int lit = 0;
            while (x + lit < pic.width && lit < 255) {
                // With fewer than three bytes left no run can start, and the test also keeps the
                // two look-ahead reads inside the row.
                const int left = pic.width - (x + lit);
                if (left >= 3 && row[x + lit] == row[x + lit + 1] &&
                    row[x + lit] == row[x + lit + 2])
                    break;
                ++lit;
            }
            // After a zero byte the values 0, 1 and 2 mean end of line, end of picture and a
            // position jump, so a literal stretch needs at least 3 bytes. Shorter ones become runs
            // of one: A B B B is coded as 1 A, 3 B.
            if (lit < 3) {
                for (int i = 0; i < lit; ++i) {
                    out.push_back(1);
                    out.push_back(row[x + i]);
                }
            } else {
                out.push_back(0);
                out.push_back(static_cast<unsigned char>(lit));
                out.insert(out.end(), row + x, row + x + lit);
                // Literal data is padded to an even length: five bytes take 2 + 5 + 1 = 8 bytes in
                // the file.
                if (lit & 1) out.push_back(0);
            }
            x += lit;
        }
        out.push_back(0);
        // The last row written is y == 0, and it gets the end-of-picture code in place of an end
        // of line.
        out.push_back(y == 0 ? 1 : 0);
    }
    return out;
}

// 64-bit file of the 24-bit picture: B, G, R, A words of linear light
// (8192 is 1.0), each channel byte v stored as 32 v; alpha 1.0.
void write_wide64(const PicRecord &pic, const std::string &path) {
    // A 14-byte file header and a 40-byte info header. Fields not set below stay zero, including
    // the compression field.
    unsigned char head[54] = {'B', 'M'};
    // Writes the value lowest byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            head[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(pic.width));
    put32(22, uint32_t(pic.height));
    head[26] = 1;
    head[28] = 64;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(head, 1, sizeof head, f);
    // At eight bytes a pixel each row is a multiple of 4 bytes long at any width, so no row
    // padding is needed.
    std::vector<unsigned char> row(size_t(pic.width) * 8);
    for (int y = pic.height - 1; y >= 0; --y) {
        const unsigned char *src = pic.pixels + size_t(y) * size_t(pic.width) * 3;
        for (size_t x = 0; x < size_t(pic.width); ++x) {
            for (int c = 0; c < 3; ++c) {
                // Memory holds R, G, B and the file wants B, G, R, hence 2 - c. A byte of 255
                // becomes 8160 = 0x1FE0, stored as E0 1F.
                const unsigned v = src[3 * x + size_t(2 - c)] * 32u;
                row[8 * x + size_t(2 * c)] = static_cast<unsigned char>(v);
                row[8 * x + size_t(2 * c) + 1] = static_cast<unsigned char>(v >> 8);
            }
            // Alpha 0x2000 = 8192, low byte first.
            row[8 * x + 6] = 0;
            row[8 * x + 7] = 0x20;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

// Owns the input files and the two source pictures for the whole run. The paths are initialised
// before the constructor body, which uses them, and the destructor removes the files and frees the
// pixels.
struct Inputs {
    std::string file24 = temp_path("in24.bmp");
    std::string file8 = temp_path("in8.bmp");
    std::string file_rle8 = temp_path("in8rle.bmp");
    std::string file64 = temp_path("in64.bmp");
    std::string out = temp_path("out.bmp");
    PicRecord pic24{};
    PicRecord pic8{};

    Inputs() {
        make_picture(&pic24, 24);
        make_picture(&pic8, 8);
        (void)bmp_save(file24.c_str(), &pic24);
        (void)bmp_save(file8.c_str(), &pic8);
        // The RLE8 file: the 8-bit file's headers with compression 1.
        std::vector<unsigned char> rle = encode_rle8(pic8);
        FILE *in = std::fopen(file8.c_str(), "rb");
        // 14 + 40 header bytes plus 256 palette entries of 4 bytes make 1078. The 8-bit file must
        // already be saved, as its headers and palette are reused here; a short read aborts.
        std::vector<unsigned char> head(1078);
        if (std::fread(head.data(), 1, head.size(), in) != head.size()) std::abort();
        std::fclose(in);
        head[30] = 1;
        FILE *f = std::fopen(file_rle8.c_str(), "wb");
        std::fwrite(head.data(), 1, head.size(), f);
        std::fwrite(rle.data(), 1, rle.size(), f);
        std::fclose(f);
        write_wide64(pic24, file64);
    }
    ~Inputs() {
        for (const std::string &name : {file24, file8, file_rle8, file64, out})
            std::remove(name.c_str());
        pic_free(pic24.pixels);
        pic_free(pic8.pixels);
    }
};

// Built on the first call and destroyed at exit. The benchmarks call it before their timed loops,
// so making the files isn't measured.
Inputs &inputs() {
    static Inputs all;
    return all;
}

// Each iteration starts from an empty record and frees the pixels it got, so both allocation and
// release count in the time.
void read_file(benchmark::State &state, const std::string &path) {
    for (auto _ : state) {
        PicRecord pic{};
        if (!bmp_load(path.c_str(), &pic).ok()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.pixels);
        pic_free(pic.pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
    state.SetLabel("file " + std::to_string(file_size(path)) + " bytes");
}

// probe is the input file saved from the same picture, so its size stands for that of the output,
// which is overwritten on each iteration.
void write_file(benchmark::State &state, PicRecord *pic, const std::string &probe) {
    for (auto _ : state)
        if (!bmp_save(inputs().out.c_str(), pic).ok()) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(probe));
}

// memcpy of a file's worth of bytes into a buffer reused across runs, and
// into a new allocation each run (the reader's case: fresh pages).
void copy_reused(benchmark::State &state, const std::string &path) {
    const size_t size = size_t(file_size(path));
    // Both buffers are filled here, so their pages are already mapped when timing starts.
    std::vector<unsigned char> from(size, 1), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void copy_new(benchmark::State &state, const std::string &path) {
    const size_t size = size_t(file_size(path));
    std::vector<unsigned char> from(size, 1);
    for (auto _ : state) {
        // Allocation and release stay inside the timed loop, so the cost of getting memory is part
        // of the figure.
        auto *to = static_cast<unsigned char *>(pic_alloc(size));
        std::memcpy(to, from.data(), size);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
        pic_free(to);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Read24(benchmark::State &s) { read_file(s, inputs().file24); }
void BM_Read8(benchmark::State &s) { read_file(s, inputs().file8); }
void BM_ReadRle8(benchmark::State &s) { read_file(s, inputs().file_rle8); }
void BM_Read64(benchmark::State &s) { read_file(s, inputs().file64); }
void BM_Write24(benchmark::State &s) { write_file(s, &inputs().pic24, inputs().file24); }
void BM_Write8(benchmark::State &s) { write_file(s, &inputs().pic8, inputs().file8); }
void BM_Memcpy24Reused(benchmark::State &s) { copy_reused(s, inputs().file24); }
void BM_Memcpy24New(benchmark::State &s) { copy_new(s, inputs().file24); }
void BM_Memcpy8Reused(benchmark::State &s) { copy_reused(s, inputs().file8); }
void BM_Memcpy8New(benchmark::State &s) { copy_new(s, inputs().file8); }
void BM_MemcpyRle8New(benchmark::State &s) { copy_new(s, inputs().file_rle8); }
void BM_Memcpy64New(benchmark::State &s) { copy_new(s, inputs().file64); }

} // namespace

// Registration order is report order: each codec's read stands next to the memcpy of the same file
// size.
BENCHMARK(BM_Read24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy24New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy24Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy8New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy8Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRle8New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy64New)->Unit(benchmark::kMillisecond);
