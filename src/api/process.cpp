// BMP file to BMP file, one picture: bmprocess and its operation codes,
// bmpprocess, bmpresize, bmprotate, bmpcrop, bmpsharpen. The results written
// as they are made are in made_rows.cpp.
#include "api/bmpfile.h"
#include "api/made_rows.h"
#include "api/overlay.h"
#include "api/tool_api.h"

#include "bmp/bmp.h"

#include "colour/colour.h"
#include "core/export_guard.h"
#include "core/parallel.h"
#include "core/record.h"
#include "filters/filters.h"
#include "geometry/geometry.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

using ProcessStep = PicResult (*)(PicRecord *, const ProcessArgs &);
// Writes the step's result to `out` as it is made, without holding it whole,
// and leaves the record's size as the step would; false (nothing done) where
// the step must run whole.
using MadeWhileWritten = bool (*)(const char *out, PicRecord *pic, const ProcessArgs &,
                                  PicResult *written);
// Reads `in` a batch of rows at a time as the writer asks for them and
// writes the step's result; false (nothing done) where the file is read
// whole.
using Streamed = bool (*)(const char *in, const char *out, PicRecord *pic, const ProcessArgs &,
                          PicResult *written);

// Reads `in`, applies `step`, writes `out`, releases the record, which is the
// result. An operation that refuses leaves the picture as read, and that
// picture is written; the status left is the read's or the write's when
// either failed, else the operation's.
PicRecord *process_file(const char *in, const char *out, PicRecord *pic, ProcessStep step,
                        const ProcessArgs &args, MadeWhileWritten made = nullptr,
                        Streamed streamed = nullptr) noexcept {
    return pic_export<PicRecord *>(
        [&](PicRecord *&result) -> PicResult {
            if (pic == nullptr) return PicStatus::bad_argument;
            pic_clear(pic);
            PicResult read, stepped, written;
            if (streamed != nullptr && streamed(in, out, pic, args, &written)) {
                result = pic_release(pic);
                return written;
            }
            read = bmpfile_read(in, pic);
            if (read.ok() && (made == nullptr || !made(out, pic, args, &written))) {
                stepped = step(pic, args);
                written = bmpfile_write(out, pic);
            }
            result = pic_release(pic);
            return bmpfile_outcome(read, stepped, written);
        },
        [&] { return pic != nullptr ? pic_release(pic) : nullptr; });
}

// The quantiser works from 24-bit pixels: a palette picture (1-bit ones
// through their two colours) is expanded first.
PicResult op_quantise(PicRecord *pic) {
    PicResult expanded;
    if (pic->bits != 24) expanded = pic_expand_any(pic);
    if (pic->bits != 24) return expanded;
    return pic_quantise(pic);
}
// The grey step may refuse (a 1-bit picture) and the mono step still runs.
PicResult op_mono(PicRecord *pic) {
    const PicResult grey = pic_to_grey(pic);
    return pic_first_failure(grey, pic_to_mono(pic));
}
PicResult op_effect13_repeated(PicRecord *pic, int times) {
    PicResult first;
    for (int i = 0; i < times; ++i)
        first = pic_first_failure(first, pic_effect(pic, 13));
    return first;
}
PicResult op_effect13_twice(PicRecord *pic) { return op_effect13_repeated(pic, 2); }
PicResult op_effect13_thrice(PicRecord *pic) { return op_effect13_repeated(pic, 3); }

struct OperationCode {
    OperationLabel label;
    PicResult (*run)(PicRecord *);
};

constexpr DepthSet palette_24 = depths_palette | depth_bit(24);
constexpr DepthSet only_24 = depth_bit(24);

// Codes 100 to 103 repeat 0, 1 and 3, except that 102 quantises where 2 dithers.
constexpr OperationCode operation_codes[] = {
    {{0, "rotate", "quarter turn clockwise", palette_24, 0}, pic_rotate_quarter},
    {{100, "rotate", "quarter turn clockwise", palette_24, 0}, pic_rotate_quarter},
    {{1, "rgb24", "expand to 24 bits", palette_24, 24}, pic_rgb24},
    {{101, "rgb24", "expand to 24 bits", palette_24, 24}, pic_rgb24},
    {{2, "dither", "fixed palette, ordered dither", only_24, 8}, pic_dither},
    {{102, "quantise", "adaptive 256-colour palette", depths_all, 8}, op_quantise},
    {{3, "grey", "8-bit grey", palette_24, 8}, pic_to_grey},
    {{103, "grey", "8-bit grey", palette_24, 8}, pic_to_grey},
    {{104, "mono", "grey, then 1 bit by ordered dither", palette_24, 1}, op_mono},
    {{105, "invert", "invert a 1-bit picture", depth_bit(1), 0}, pic_invert_mono},
    {{106, "flip", "turn upside down (row order reversed)", depths_all, 0}, pic_flip_rows},
    {{107, "swap-rb", "swap the red and blue channels", only_24, 0}, pic_swap_rb},
    {{108, "blank", "blank white grey picture of the same size", palette_24, 8}, pic_blank_grey},
    {{200, "punch-twice", "effect 13 (punch) twice", only_24, 0}, op_effect13_twice},
    {{201, "punch-thrice", "effect 13 (punch) three times", only_24, 0}, op_effect13_thrice},
};
constexpr int operation_code_rows =
    static_cast<int>(sizeof operation_codes / sizeof operation_codes[0]);

// The other file-to-file functions and the depths their operations change.
struct FileOperationDepths {
    FileOperation op;
    DepthSet depths;
};
constexpr FileOperationDepths file_operation_depths[] = {
    {FileOperation::adjust, only_24},          {FileOperation::resize, depths_all},
    {FileOperation::rotate_angle, palette_24}, {FileOperation::crop, depths_all},
    {FileOperation::sharpen, only_24},         {FileOperation::remap, depths_all},
    {FileOperation::insert, depths_all},       {FileOperation::merge, depths_all},
};

// Every other code is an effect number offset by 4 (code 4 runs effect 0).
// Codes within 4 of the smallest int select no effect instead of wrapping.
int effect_of_code(int code) { return code < INT_MIN + 4 ? INT_MIN : code - 4; }

PicResult step_operation(PicRecord *pic, const ProcessArgs &args) {
    for (const OperationCode &row : operation_codes)
        if (row.label.code == args.code) return row.run(pic);
    return pic_effect(pic, effect_of_code(args.code));
}

PicResult step_adjust(PicRecord *pic, const ProcessArgs &args) {
    const int *v = args.values;
    return pic_adjust(pic, v[0], v[1], v[2], v[3], v[4], 0, 255);
}
PicResult step_resize(PicRecord *pic, const ProcessArgs &args) {
    return pic_resize(pic, args.values[0], args.values[1]);
}
PicResult step_rotate(PicRecord *pic, const ProcessArgs &args) {
    return pic_rotate_angle(pic, static_cast<double>(args.values[0]));
}
PicResult step_crop(PicRecord *pic, const ProcessArgs &args) {
    const int *v = args.values;
    return pic_crop(pic, v[0], v[1], v[2], v[3]);
}
PicResult step_sharpen(PicRecord *pic, const ProcessArgs &args) {
    return pic_sharpen(pic, args.amount);
}

} // namespace

int operation_label_count() { return operation_code_rows; }

const OperationLabel &operation_label(int index) {
    return operation_codes[index < 0 || index >= operation_code_rows ? 0 : index].label;
}

int operation_code_of_effect(int effect) { return effect + 4; }

namespace {
const OperationLabel *find_operation(int code) {
    for (const OperationCode &row : operation_codes)
        if (row.label.code == code) return &row.label;
    return nullptr;
}
bool runs_effect(int code) { return effect_label(effect_of_code(code)) != nullptr; }
} // namespace

bool operation_code_known(int code) { return find_operation(code) != nullptr || runs_effect(code); }

bool operation_takes(int code, int bits) {
    if (const OperationLabel *row = find_operation(code)) return depth_in(row->depths, bits);
    return runs_effect(code) && depth_in(effect_depths, bits);
}

bool file_operation_takes(FileOperation op, int bits, int x) {
    for (const FileOperationDepths &row : file_operation_depths) {
        if (row.op != op) continue;
        if (op == FileOperation::crop && !pic_crop_exact(bits, x)) return false;
        return depth_in(row.depths, bits);
    }
    return false;
}

PicResult read_bmp_record(const char *name, PicRecord *pic) {
    pic_clear(pic);
    try {
        return bmpfile_read(name, pic);
    } catch (const std::bad_alloc &) {
        return PicStatus::out_of_memory;
    }
}

PicResult read_second_record(const char *name, RecordStep step, PicRecord *second) {
    if (step != RecordStep::remap && step != RecordStep::insert) return PicStatus::bad_argument;
    const PicBudgetScope budget;
    pic_clear(second);
    try {
        if (step == RecordStep::insert) {
            const PicResult read = overlay_read_second(name, second);
            if (!read.ok()) pic_release(second);
            return read;
        }
        const PicResult read = bmpfile_read(name, second);
        // Only the palette is used: the pixels need not be held.
        pic_release(second);
        return read;
    } catch (const std::bad_alloc &) {
        pic_release(second);
        return PicStatus::out_of_memory;
    }
}

namespace {

// Draws the second picture as bmpinsert does, counting it as held beside
// the picture while the step runs, as that function holds both.
PicResult insert_step(PicRecord *pic, const RecordStepArgs &args) {
    const PicRecord *over = args.second;
    if (over == nullptr) return PicStatus::bad_argument;
    int64_t bytes = 0;
    if (over->pixels != nullptr)
        if (const PicResult size = pic_picture_bytes(over, &bytes); !size.ok()) return size;
    if (const PicResult held = pic_budget_reserve(bytes); !held.ok()) return held;
    const PicResult result = overlay_insert(pic, over, args.values[0], args.values[1]);
    pic_budget_unreserve(bytes);
    return result;
}

} // namespace

PicResult run_record_step(PicRecord *pic, RecordStep step, const RecordStepArgs &args) {
    ProcessArgs process;
    process.code = args.code;
    for (int i = 0; i < 5; ++i)
        process.values[i] = args.values[i];
    process.amount = args.amount;
    // The palette as a fresh record reading the picture from a file would
    // hold it: entries past those in use (all of a 24-bit picture's) are 0,
    // so the step finds no colours an earlier depth or step left behind.
    const auto used = static_cast<size_t>(pic->bits == 24 ? 0 : std::clamp(pic->colours, 0, 256));
    if (pic->bits == 24) pic->colours = 0;
    std::memset(&pic->palette[0][0] + sizeof pic->palette[0] * used, 0,
                sizeof pic->palette - sizeof pic->palette[0] * used);
    PicResult result = PicStatus::bad_argument;
    try {
        switch (step) {
        case RecordStep::operation: result = step_operation(pic, process); break;
        case RecordStep::adjust: result = step_adjust(pic, process); break;
        case RecordStep::resize: result = step_resize(pic, process); break;
        case RecordStep::rotate_angle: result = step_rotate(pic, process); break;
        case RecordStep::crop: result = step_crop(pic, process); break;
        case RecordStep::sharpen: result = step_sharpen(pic, process); break;
        case RecordStep::remap:
            result = args.second != nullptr ? overlay_remap(pic, args.second)
                                            : PicResult{PicStatus::bad_argument};
            break;
        case RecordStep::insert: result = insert_step(pic, args); break;
        }
    } catch (const std::bad_alloc &) {
        return PicStatus::out_of_memory;
    }
    return result;
}

PicResult write_bmp_record(const char *name, PicRecord *pic) {
    try {
        return bmpfile_write(name, pic);
    } catch (const std::bad_alloc &) {
        return PicStatus::out_of_memory;
    }
}

void release_record(PicRecord *pic) { pic_release(pic); }

PicRecord *bmprocess(const char *in, const char *out, PicRecord *pic, int code) noexcept {
    ProcessArgs args;
    args.code = code;
    return process_file(in, out, pic, step_operation, args, made_quarter, streamed_operation);
}

PicRecord *bmpprocess(const char *in, const char *out, PicRecord *pic, int red, int green, int blue,
                      int all, int contrast) noexcept {
    ProcessArgs args;
    const int values[] = {red, green, blue, all, contrast};
    for (int i = 0; i < 5; ++i)
        args.values[i] = values[i];
    return process_file(in, out, pic, step_adjust, args);
}

PicRecord *bmpresize(const char *in, const char *out, PicRecord *pic, int new_width,
                     int new_height) noexcept {
    ProcessArgs args;
    args.values[0] = new_width;
    args.values[1] = new_height;
    return process_file(in, out, pic, step_resize, args, nullptr, streamed_resize);
}

PicRecord *bmprotate(const char *in, const char *out, PicRecord *pic, int degrees) noexcept {
    ProcessArgs args;
    args.values[0] = degrees;
    return process_file(in, out, pic, step_rotate, args, made_tilt, streamed_tilt);
}

PicRecord *bmpcrop(const char *in, const char *out, PicRecord *pic, int x, int y, int w,
                   int h) noexcept {
    ProcessArgs args;
    const int values[] = {x, y, w, h};
    for (int i = 0; i < 4; ++i)
        args.values[i] = values[i];
    return process_file(in, out, pic, step_crop, args, made_crop, streamed_crop);
}

PicRecord *bmpsharpen(const char *in, const char *out, PicRecord *pic, double amount) noexcept {
    ProcessArgs args;
    args.amount = amount;
    return process_file(in, out, pic, step_sharpen, args);
}
