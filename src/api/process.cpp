// BMP file to BMP file, one picture: bmprocess and its operation codes,
// bmpprocess, bmpresize, bmprotate, bmpcrop, bmpsharpen.
#include "api/bmpfile.h"

#include "colour/colour.h"
#include "core/record.h"
#include "filters/filters.h"
#include "geometry/geometry.h"

#include <climits>

namespace {

// The arguments of whichever operation a one-picture function applies.
struct ProcessArgs {
    int code = 0;
    int values[5] = {};
    double amount = 0.0;
};

using ProcessStep = void (*)(PicRecord *, const ProcessArgs &);

// Reads `in`, applies `step`, writes `out`, releases the record. The
// operation's own outcome is not examined: an operation that refuses leaves
// the picture as read, and that picture is written.
PicRecord *process_file(const char *in, const char *out, PicRecord *pic, ProcessStep step,
                        const ProcessArgs &args) {
    if (pic == nullptr) return nullptr;
    pic_clear(pic);
    if (bmpfile_read(in, pic)) {
        step(pic, args);
        bmpfile_write(out, pic);
    }
    return pic_release(pic);
}

template <typename Body> PicRecord *guarded(PicRecord *pic, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return pic != nullptr ? pic_release(pic) : nullptr;
    }
}

void op_rotate(PicRecord *pic) { Pic_Rotate(pic); }
void op_rgb24(PicRecord *pic) { Pic_RGB24(pic); }
void op_dither(PicRecord *pic) { Pic_Dither(pic); }
// The quantiser works from 24-bit pixels: a palette picture (1-bit ones
// through their two colours) is expanded first.
void op_quantise(PicRecord *pic) {
    if (pic->bits != 24) pic_expand_any(pic);
    if (pic->bits == 24) pic_quantise(pic);
}
void op_mono(PicRecord *pic) {
    pic_to_grey(pic);
    pic_to_mono(pic);
}
void op_effect13_twice(PicRecord *pic) {
    for (int i = 0; i < 2; ++i)
        pic_effect(pic, 13);
}
void op_effect13_thrice(PicRecord *pic) {
    for (int i = 0; i < 3; ++i)
        pic_effect(pic, 13);
}

struct OperationCode {
    int code;
    void (*run)(PicRecord *);
};

// Codes 100 to 103 repeat 0, 1 and 3, except that 102 quantises where 2 dithers.
constexpr OperationCode operation_codes[] = {
    {0, op_rotate},         {100, op_rotate},         {1, op_rgb24},
    {101, op_rgb24},        {2, op_dither},           {102, op_quantise},
    {3, pic_to_grey},       {103, pic_to_grey},       {104, op_mono},
    {105, pic_invert_mono}, {106, pic_flip_rows},     {107, pic_swap_rb},
    {108, pic_blank_grey},  {200, op_effect13_twice}, {201, op_effect13_thrice},
};

// Every other code is an effect number offset by 4 (code 4 runs effect 0).
// Codes within 4 of the smallest int select no effect instead of wrapping.
int effect_of_code(int code) { return code < INT_MIN + 4 ? INT_MIN : code - 4; }

void step_operation(PicRecord *pic, const ProcessArgs &args) {
    for (const OperationCode &row : operation_codes) {
        if (row.code == args.code) {
            row.run(pic);
            return;
        }
    }
    pic_effect(pic, effect_of_code(args.code));
}

void step_adjust(PicRecord *pic, const ProcessArgs &args) {
    const int *v = args.values;
    pic_adjust(pic, v[0], v[1], v[2], v[3], v[4], 0, 255);
}
void step_resize(PicRecord *pic, const ProcessArgs &args) {
    pic_resize(pic, args.values[0], args.values[1]);
}
void step_rotate(PicRecord *pic, const ProcessArgs &args) {
    pic_rotate_angle(pic, static_cast<double>(args.values[0]));
}
void step_crop(PicRecord *pic, const ProcessArgs &args) {
    const int *v = args.values;
    Pic_Crop(pic, v[0], v[1], v[2], v[3]);
}
void step_sharpen(PicRecord *pic, const ProcessArgs &args) { pic_sharpen(pic, args.amount); }

} // namespace

PicRecord *bmprocess(const char *in, const char *out, PicRecord *pic, int code) noexcept {
    return guarded(pic, [&] {
        ProcessArgs args;
        args.code = code;
        return process_file(in, out, pic, step_operation, args);
    });
}

PicRecord *bmpprocess(const char *in, const char *out, PicRecord *pic, int red, int green, int blue,
                      int all, int contrast) noexcept {
    return guarded(pic, [&] {
        ProcessArgs args;
        const int values[] = {red, green, blue, all, contrast};
        for (int i = 0; i < 5; ++i)
            args.values[i] = values[i];
        return process_file(in, out, pic, step_adjust, args);
    });
}

PicRecord *bmpresize(const char *in, const char *out, PicRecord *pic, int new_width,
                     int new_height) noexcept {
    return guarded(pic, [&] {
        ProcessArgs args;
        args.values[0] = new_width;
        args.values[1] = new_height;
        return process_file(in, out, pic, step_resize, args);
    });
}

PicRecord *bmprotate(const char *in, const char *out, PicRecord *pic, int degrees) noexcept {
    return guarded(pic, [&] {
        ProcessArgs args;
        args.values[0] = degrees;
        return process_file(in, out, pic, step_rotate, args);
    });
}

PicRecord *bmpcrop(const char *in, const char *out, PicRecord *pic, int x, int y, int w,
                   int h) noexcept {
    return guarded(pic, [&] {
        ProcessArgs args;
        const int values[] = {x, y, w, h};
        for (int i = 0; i < 4; ++i)
            args.values[i] = values[i];
        return process_file(in, out, pic, step_crop, args);
    });
}

PicRecord *bmpsharpen(const char *in, const char *out, PicRecord *pic, double amount) noexcept {
    return guarded(pic, [&] {
        ProcessArgs args;
        args.amount = amount;
        return process_file(in, out, pic, step_sharpen, args);
    });
}
