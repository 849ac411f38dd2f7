// Reads any bytes as a BMP from memory, parses the headers alone as
// checkbmp does, and writes every decoded picture back through the writer
// into memory, reading it again: it must come back identical.
//
// The input's last byte picks options, so one corpus explores them all:
// bit 0 sets a progress callback that checks its pairs; bit 1 reads through
// the record's in_file; bits 2-4, when not 0, fail the n-th write of the
// round trip.
#include "bmp/bmp.h"
#include "bmp/bmp_internal.h"
#include "core/alloc.h"
#include "core/fileio.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check_progress(int done, int total) {
    if (done < 0 || done >= total) __builtin_trap();
}

FILE *open_bytes(const void *data, size_t size) {
    return fmemopen(const_cast<void *>(data), size, "rb");
}

// `b` is `a` written and read back; the entries of a's palette come back.
bool same_picture(const PicRecord &a, const PicRecord &b) {
    if (a.width != b.width || a.height != b.height || a.bits != b.bits ||
        !fz::colours_read_back(a.colours, b.colours, b.bits))
        return false;
    if (std::memcmp(a.palette, b.palette, 3 * size_t(a.colours)) != 0) return false;
    const size_t row =
        a.bits == 1 ? (size_t(a.width) + 7) / 8 : size_t(a.width) * (a.bits == 24 ? 3 : 1);
    return std::memcmp(a.pixels, b.pixels, row * size_t(a.height)) == 0;
}

void round_trip(PicRecord *pic, long fail_write) {
    char *buffer = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&buffer, &length);
    if (out == nullptr) return;
    pic_fail_write_at(fail_write);
    const bool written = bmp_write(out, pic).ok();
    pic_fail_write_at(0);
    std::fclose(out);
    if (written && fail_write == 0) {
        PicRecord back{};
        FILE *in = open_bytes(buffer, length);
        if (in != nullptr) {
            (void)bmp_read(in, &back);
            std::fclose(in);
            if (back.pixels == nullptr || !same_picture(*pic, back)) __builtin_trap();
            pic_free(back.pixels);
        }
    }
    std::free(buffer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Large pictures add no paths, only time.
    setenv("TIVRA_MAX_PIXEL_BYTES", "16777216", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned options = data[size - 1];

    FILE *in = open_bytes(data, size);
    if (in == nullptr) return 0;
    BmpHeader header;
    (void)bmp_read_header(in, &header);
    std::fclose(in);

    PicRecord pic{};
    if (options & 1) pic.progress = check_progress;
    in = open_bytes(data, size);
    if (in == nullptr) return 0;
    if (options & 2) {
        pic.in_file = in;
        (void)bmp_read(nullptr, &pic);
        pic.in_file = nullptr;
    } else {
        (void)bmp_read(in, &pic);
    }
    std::fclose(in);
    if (pic.pixels == nullptr) return 0;
    if (pic.width <= 0 || pic.height <= 0) __builtin_trap();
    if (size_t(pic.width) * size_t(pic.height) <= (size_t(1) << 20))
        round_trip(&pic, long((options >> 2) & 7));
    pic_free(pic.pixels);
    return 0;
}
