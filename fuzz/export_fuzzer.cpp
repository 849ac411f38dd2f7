// The global-memory exports: LoadAsDIB, LoadAsDIB2 and LoadAsBitmap on a
// file written from the input.
//
// Input: byte 0 holds the options (bits 0-1: 0 LoadAsDIB, 1 LoadAsDIB2,
// 2 LoadAsBitmap, 3 all three; bit 2: progress callback); the rest is the
// file. The picture Pic_Read makes of the file is the reference: the DIB's
// header and rows must match it, the BMP image must read back to it, and no
// temporary file may stay behind.
#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"
#include "fuzz_support.h"

#include "tivra1.h"

#include <cstdint>
#include <cstring>

namespace {

uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

size_t row_bytes(const PicRecord &pic) { return size_t(pic_row_bytes(pic.bits, pic.width)); }

// The DIB against the picture read: header fields, colour table, and each
// row (bottom row first, blue-green-red for 24-bit).
void check_dib(const unsigned char *dib, const PicRecord &ref) {
    const int bits = ref.bits == 4 ? 8 : ref.bits;
    if (le32(dib) != 40 || int32_t(le32(dib + 4)) != ref.width ||
        int32_t(le32(dib + 8)) != ref.height || (dib[14] | dib[15] << 8) != bits)
        __builtin_trap();
    const unsigned char *table = dib + 40;
    for (int i = 0; i < ref.colours; ++i) {
        const unsigned char *e = table + 4 * i;
        if (e[0] != ref.palette[i][2] || e[1] != ref.palette[i][1] || e[2] != ref.palette[i][0] ||
            e[3] != 0)
            __builtin_trap();
    }
    const size_t data = size_t(pic_row_bytes(bits, ref.width));
    const size_t stride = (data + 3) / 4 * 4;
    const size_t source = row_bytes(ref);
    const unsigned char *rows = table + 4 * size_t(ref.colours);
    for (int r = 0; r < ref.height; ++r) {
        const unsigned char *got = rows + stride * size_t(r);
        const unsigned char *want = ref.pixels + source * size_t(ref.height - 1 - r);
        if (bits == 24) {
            for (int x = 0; x < ref.width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (got[3 * x + c] != want[3 * x + 2 - c]) __builtin_trap();
        } else if (bits == 1) {
            // The unused low bits of a row's last byte carry no meaning.
            const int tail = ref.width % 8;
            const size_t whole = size_t(ref.width / 8);
            if (std::memcmp(got, want, whole) != 0) __builtin_trap();
            if (tail != 0 && ((got[whole] ^ want[whole]) & (0xFF00 >> tail) & 0xFF))
                __builtin_trap();
        } else if (std::memcmp(got, want, data) != 0) {
            __builtin_trap();
        }
        for (size_t i = data; i < stride; ++i)
            if (got[i] != 0) __builtin_trap();
    }
}

// The BMP image read back through the codec gives the picture read.
void check_bitmap(const unsigned char *image, int length, const PicRecord &ref) {
    if (length < 54 || image[0] != 'B' || image[1] != 'M') __builtin_trap();
    FILE *in = fmemopen(const_cast<unsigned char *>(image), size_t(length), "rb");
    if (in == nullptr) return;
    PicRecord back{};
    const PicResult read = bmp_read(in, &back);
    std::fclose(in);
    // Plain rows are staged in the picture's buffer, so a picture that was
    // run-length coded may need a few more bytes read back than the limit.
    if (back.pixels == nullptr && read == PicStatus::too_large) return;
    if (back.pixels == nullptr || back.width != ref.width || back.bits != ref.bits ||
        !fz::colours_read_back(ref.colours, back.colours, back.bits))
        __builtin_trap();
    // The reader's height rule (short wide pictures read as four rows) may
    // add rows below; the rows written come back first.
    if (back.height < ref.height) __builtin_trap();
    const size_t bytes = row_bytes(ref);
    const int tail = ref.bits == 1 ? ref.width % 8 : 0;
    for (int r = 0; r < ref.height; ++r) {
        const unsigned char *a = ref.pixels + bytes * size_t(r);
        const unsigned char *b = back.pixels + bytes * size_t(r);
        const size_t whole = tail != 0 ? bytes - 1 : bytes;
        if (std::memcmp(a, b, whole) != 0) __builtin_trap();
        if (tail != 0 && ((a[whole] ^ b[whole]) & (0xFF00 >> tail) & 0xFF)) __builtin_trap();
    }
    pic_free(back.pixels);
}

// A picture that reads may still be refused for export when its block or
// file would pass the byte-count limit (rows padded to four bytes can be
// four times the picture); any other refusal is a fault.
void check_outcome(const void *block, const PicRecord &ref) {
    if (ref.pixels == nullptr) {
        if (block != nullptr) __builtin_trap();
        return;
    }
    if (block == nullptr && pic_last_status() != PicStatus::too_large) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("TIVRA_MAX_PIXEL_BYTES", "1048576", 1);
    fz::make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned options = data[0];
    const std::string name = fz::path("in.bmp");
    fz::write_file(name, data + 1, size - 1);

    PicRecord ref{};
    Pic_Read(name.c_str(), &ref, 0, 0);
    const unsigned which = options & 3;

    if (which == 0 || which == 1 || which == 3) {
        PicRecord pic{};
        if (options & 4) pic.progress = fz::check_progress;
        void *block =
            which == 1 ? LoadAsDIB2(name.c_str(), &pic, 7, -7) : LoadAsDIB(name.c_str(), &pic);
        if (pic.pixels != nullptr || pic.in_file != nullptr) __builtin_trap();
        check_outcome(block, ref);
        if (block != nullptr) check_dib(static_cast<const unsigned char *>(block), ref);
        FreeBitmapMemory(block);
    }
    if (which >= 2) {
        PicRecord pic{};
        if (options & 4) pic.progress = fz::check_progress;
        void *block = LoadAsBitmap(name.c_str(), &pic);
        if (pic.pixels != nullptr || pic.in_file != nullptr || pic.out_file != nullptr)
            __builtin_trap();
        check_outcome(block, ref);
        if (block != nullptr)
            check_bitmap(static_cast<const unsigned char *>(block), pic.variant, ref);
        FreeBitmapMemory(block);
    }
    static const char *const allowed[] = {"in.bmp", nullptr};
    fz::expect_only(allowed);

    pic_free(ref.pixels);
    std::remove(name.c_str());
    return 0;
}
