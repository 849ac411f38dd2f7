// The file-to-file functions: bmprocess with every operation code,
// bmpprocess, bmpresize, bmprotate, bmpcrop, bmpsharpen, bmpremap,
// bmpinsert and bmpmerge; and the conversions Pic_Convert and bmptoanys
// with every save code, anyto256, anytogrey, anytobmps and anytoalpha.
//
// Input: 16 option bytes, then the file bytes. Option byte 0 picks the
// function; bytes 1-8 its arguments; bytes 12-13 the length of the second
// file (bmpremap, bmpinsert, bmpmerge), cut from the end of the file bytes;
// byte 14 flags: bit 0 progress callback, bit 1 a missing input, bit 2 a
// missing second file, bit 3 an existing output file to be replaced.
//
// After every call: the record and aux_pic own nothing, the folder holds no
// temporary or partial file, and an output, when written, reads back (or is
// over the pixel limit when read as plain rows); the
// conversions give 1 exactly when they wrote it.
#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"
#include "fuzz_support.h"

#include "tivra1.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr size_t option_bytes = 16;

int small(uint8_t b) { return static_cast<int8_t>(b); }

// Operation codes: -8 to 119 and 100 to 227, plus the two ends of int.
int operation_code(uint8_t b) {
    if (b == 255) return INT_MIN;
    if (b == 254) return INT_MAX;
    return b < 128 ? b - 8 : 100 + (b - 128);
}

// Sizes from -3 up to 296, and a few that no picture can have.
int size_arg(uint8_t lo, uint8_t hi) {
    const int v = lo | hi << 8;
    if (v == 0xFFFF) return INT_MAX;
    if (v == 0xFFFE) return INT_MIN;
    return v % 300 - 3;
}

// Insert offsets from -103 up to 196, and the two ends of int.
int offset_arg(uint8_t lo, uint8_t hi) {
    const int v = size_arg(lo, hi);
    return v == INT_MIN || v == INT_MAX ? v : v - 100;
}

double amount_arg(uint8_t b, uint8_t kind) {
    switch (kind % 8) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return 1e300;
    default: return small(b) / 16.0;
    }
}

// Adjustment amounts around the useful range, and the ends of int.
int adjust_arg(uint8_t b) {
    if (b == 0x80) return INT_MIN;
    if (b == 0x7F) return INT_MAX;
    return small(b) * 3;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Small pictures keep each run fast; larger headers take the refusal path.
    setenv("TIVRA_MAX_PIXEL_BYTES", "1048576", 1);
    fz::make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < option_bytes) return 0;
    const uint8_t *o = data;
    const uint8_t *file = data + option_bytes;
    size_t file_size = size - option_bytes;
    size_t second_size = size_t(o[12] | o[13] << 8) % (file_size + 1);
    file_size -= second_size;
    const unsigned flags = o[14];

    const std::string in = fz::path("in.bmp");
    const std::string second = fz::path("second.bmp");
    const std::string out = fz::path("out.bmp");
    if (!(flags & 2)) fz::write_file(in, file, file_size);
    if (!(flags & 4)) fz::write_file(second, file + file_size, second_size);
    static const uint8_t old_output[] = {'o', 'l', 'd'};
    if (flags & 8) fz::write_file(out, old_output, sizeof old_output);

    PicRecord pic{};
    if (flags & 1) pic.progress = fz::check_progress;
    PicRecord *result = nullptr;
    PicRecord *want = &pic;
    int converted = -1; // result of a conversion
    // Save codes -1 to 26: the table's 25 and one past each end.
    const int save_code = o[1] % 28 - 1;
    char target[512];
    std::snprintf(target, sizeof target, "%s", fz::path("out.tif").c_str());
    switch (o[0] % 12) {
    case 0: result = bmprocess(in.c_str(), out.c_str(), &pic, operation_code(o[1])); break;
    case 1:
        result = bmpprocess(in.c_str(), out.c_str(), &pic, adjust_arg(o[1]), adjust_arg(o[2]),
                            adjust_arg(o[3]), adjust_arg(o[4]), adjust_arg(o[5]));
        break;
    case 2:
        result =
            bmpresize(in.c_str(), out.c_str(), &pic, size_arg(o[1], o[2]), size_arg(o[3], o[4]));
        break;
    case 3: result = bmprotate(in.c_str(), out.c_str(), &pic, small(o[1])); break;
    case 4:
        result = bmpcrop(in.c_str(), out.c_str(), &pic, small(o[1]), small(o[2]), small(o[3]),
                         small(o[4]));
        break;
    case 5: result = bmpsharpen(in.c_str(), out.c_str(), &pic, amount_arg(o[1], o[2])); break;
    case 6:
        result = bmpremap(in.c_str(), out.c_str(), &pic, second.c_str());
        want = &aux_pic;
        break;
    case 7:
        result = bmpinsert(in.c_str(), out.c_str(), &pic, second.c_str(), offset_arg(o[1], o[2]),
                           offset_arg(o[3], o[4]));
        want = &aux_pic;
        break;
    case 8:
        result = bmpmerge(in.c_str(), out.c_str(), &pic, second.c_str());
        want = &aux_pic;
        break;
    case 9: converted = Pic_Convert(in.c_str(), target, &pic, 0, 0, save_code, 0); break;
    case 10: converted = bmptoanys(in.c_str(), target, &pic, save_code, 0); break;
    case 11:
        switch (o[1] % 4) {
        case 0: converted = anyto256(in.c_str(), out.c_str(), &pic, 0, 0); break;
        case 1: converted = anytogrey(in.c_str(), out.c_str(), &pic, 0, 0); break;
        case 2: converted = anytobmps(in.c_str(), out.c_str(), &pic, 0, 0); break;
        case 3: converted = anytoalpha(in.c_str(), out.c_str(), &pic); break;
        }
        break;
    }

    if (converted >= 0) {
        // 1 with a file written (only the bmp save code writes, and only a
        // file named out.bmp); 0 with none, or the existing one left as it was.
        if (converted != 0 && converted != 1) __builtin_trap();
        const bool exists = fz::exists(out);
        if (converted == 1 && !exists) __builtin_trap();
        if (converted == 0 && exists && !(flags & 8)) __builtin_trap();
        result = want;
    }
    if (result != want) __builtin_trap();
    if (pic.pixels != nullptr || pic.in_file != nullptr || pic.out_file != nullptr)
        __builtin_trap();
    if (aux_pic.pixels != nullptr || aux_pic.in_file != nullptr) __builtin_trap();
    static const char *const allowed[] = {"in.bmp", "second.bmp", "out.bmp", nullptr};
    fz::expect_only(allowed);

    // A written output is a whole BMP that reads back at the width written.
    FILE *written = std::fopen(out.c_str(), "rb");
    if (written != nullptr) {
        unsigned char magic[2] = {};
        const bool is_old = std::fread(magic, 1, 2, written) == 2 && magic[0] == 'o';
        std::fclose(written);
        if (converted == 0 && !is_old) __builtin_trap();
        if (!is_old) {
            // Plain 24-bit rows are staged in the picture's buffer, so a
            // picture read from a smaller source may pass the limit read back.
            PicRecord back{};
            const PicResult read = bmp_load(out.c_str(), &back);
            const bool reads = read.ok();
            if (!reads && read != PicStatus::too_large) __builtin_trap();
            if (reads && back.width != pic.width) __builtin_trap();
            pic_free(back.pixels);
        }
    }
    std::remove(in.c_str());
    std::remove(second.c_str());
    std::remove(out.c_str());
    return 0;
}
