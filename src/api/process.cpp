// BMP file to BMP file, one picture: bmprocess and its operation codes,
// bmpprocess, bmpresize, bmprotate, bmpcrop, bmpsharpen.
#include "api/bmpfile.h"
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

namespace {

// The arguments of whichever operation a one-picture function applies.
struct ProcessArgs {
    int code = 0;
    int values[5] = {};
    double amount = 0.0;
};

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

// The results made while written: a quarter turn, a tilt and a crop, on
// the picture read whole (made_*); grey and crop also on the rows of an
// uncompressed file as they are read (streamed_*). Each reports progress as
// the operation does on one thread.
// A tile of the turn's 64 x 64 pixels: source rows are read a tile wide. The
// turn moves bytes without computing: more threads only add their start-up.
constexpr int64_t quarter_batch_rows = 64;
// Rows of a tilt made at once: enough for a band per thread, and enough
// that starting the bands' threads and handing the rows to the writer
// (some tens of microseconds each batch) stays small against making them:
// 4 MiB took a 30 degree turn of 4096 x 4096 from 97 to 75 ms against 1 MiB.
constexpr int64_t made_batch_bytes = 4 << 20;

// Makes `count` rows of `row` bytes into `area` in row bands, one per
// thread the call may use; `make(at, rows, to)` makes rows at .. at + rows - 1
// of the batch into `to`.
template <typename Make>
PicResult made_in_bands(int64_t count, int64_t row, unsigned char *area, const Make &make,
                        BmpRows *rows) {
    const int bands = pic_band_count(count, row);
    const PicResult done =
        pic_parallel_rows(static_cast<int>(count), bands, [&](const PicBand &band) {
            make(band.begin, int64_t{band.end} - band.begin, area + band.begin * row);
        });
    *rows = {area, row};
    return done;
}

// The quarter turn of the record's picture, its rows at `view` (stored
// B, G, R rows when `stored_form`), written to `out`; the record takes the
// turned size, or `before` again when the whole way must run.
bool write_turned(const char *out, PicRecord *pic, const PicRecord &before, PicRowsView view,
                  bool stored_form, PicResult *written) {
    const PicRecord source = *pic;
    const int64_t row = pic_row_bytes(source.bits, source.height);
    pic->width = source.height;
    pic->height = source.width;
    const bool made = bmpfile_write_made(
        out, pic, source.height, true,
        [&](int64_t first, int64_t count, unsigned char *area, BmpRows *rows) -> PicResult {
            pic_quarter_rows(&source, view, first, count, area);
            *rows = {area, row};
            return PicStatus::ok;
        },
        written, quarter_batch_rows, stored_form, true);
    if (!made) *pic = before;
    return made;
}

// The same for a tilt by `plan`.
bool write_tilted(const char *out, PicRecord *pic, const PicRecord &before,
                  const PicShearRows &plan, PicRowsView view, bool stored_form,
                  PicResult *written) {
    const PicRecord source = *pic;
    const int64_t row = pic_row_bytes(source.bits, plan.width);
    pic->width = plan.width;
    pic->height = plan.height;
    const bool made = bmpfile_write_made(
        out, pic, source.height, true,
        [&](int64_t first, int64_t count, unsigned char *area, BmpRows *rows) {
            return made_in_bands(
                count, row, area,
                [&](int64_t at, int64_t n, unsigned char *to) {
                    pic_shear_rows(&source, view, plan, first + at, n, to);
                },
                rows);
        },
        written, std::max<int64_t>(1, made_batch_bytes / row), stored_form, true);
    if (!made) *pic = before;
    return made;
}

bool made_quarter(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written) {
    if ((args.code != 0 && args.code != 100) || !pic_quarter_rows_ready(pic, 0)) return false;
    const PicRecord before = *pic;
    return write_turned(out, pic, before, pic_rows_view(pic), false, written);
}

bool made_tilt(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written) {
    PicShearRows plan;
    if (!pic_shear_rows_ready(pic, static_cast<double>(args.values[0]), 0, &plan)) return false;
    const PicRecord before = *pic;
    return write_tilted(out, pic, before, plan, pic_rows_view(pic), false, written);
}

bool made_crop(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written) {
    const int *v = args.values;
    if (!pic_crop_rows_ready(pic, v[0], v[1], v[2], v[3], 0)) return false;
    const PicRecord source = *pic;
    const int64_t stride = pic_row_bytes(source.bits, source.width);
    const size_t column = pic_crop_column(source.bits, v[0]);
    pic->width = v[2];
    pic->height = v[3];
    const bool made = bmpfile_write_made(
        out, pic, v[3], false,
        [&](int64_t first, int64_t, unsigned char *, BmpRows *rows) -> PicResult {
            *rows = {source.pixels +
                         static_cast<size_t>(v[1] + first) * static_cast<size_t>(stride) + column,
                     stride};
            return PicStatus::ok;
        },
        written);
    if (!made) *pic = source;
    return made;
}

// The quarter turn and the tilt of an uncompressed 8- or 24-bit file work on
// its rows as stored, read whole: no row order or byte order to change on the
// way in, nor on the way out.
struct StoredInput {
    BmpFileRows input;
    PicBuffer stored;
    PicRowsView view{};
};

// Opens `in` for a result made from its stored rows: `ready` (given what a
// whole read would hold) decides whether the result can be made here.
template <typename Ready>
bool open_stored(const char *in, const char *out, PicRecord *pic, StoredInput *s,
                 const Ready &ready) {
    const PicRecord before = *pic;
    if (!bmpfile_open_rows(in, out, pic, &s->input)) return false;
    const unsigned char *top = nullptr;
    ptrdiff_t stride = 0;
    if (!bmp_rows_stored_as_read(&s->input.reader) || !ready(s->input.reader.whole_bytes) ||
        !bmp_read_stored(&s->input.reader, &s->stored, &top, &stride).ok()) {
        *pic = before;
        return false;
    }
    s->view = {top, stride};
    return true;
}

bool streamed_quarter(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                      PicResult *written) {
    if (args.code != 0 && args.code != 100) return false;
    const PicRecord before = *pic;
    StoredInput s;
    if (!open_stored(in, out, pic, &s,
                     [&](int64_t whole) { return pic_quarter_rows_ready(pic, whole); }))
        return false;
    return write_turned(out, pic, before, s.view, true, written);
}

bool streamed_tilt(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                   PicResult *written) {
    const PicRecord before = *pic;
    PicShearRows plan;
    StoredInput s;
    if (!open_stored(in, out, pic, &s, [&](int64_t whole) {
            return pic_shear_rows_ready(pic, static_cast<double>(args.values[0]), whole, &plan);
        }))
        return false;
    return write_tilted(out, pic, before, plan, s.view, true, written);
}

// Grey rows straight from the file's rows: a 24-bit picture only (others
// take their palette's greys, and are read whole).
bool streamed_grey(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                   PicResult *written) {
    if (args.code != 3 && args.code != 103) return false;
    const PicRecord before = *pic;
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    // 24-bit files' rows are taken as stored, B, G, R; others (32-bit,
    // masks) are converted to R, G, B first.
    const bool as_stored = bmp_rows_stored_as_read(reader);
    PicBuffer rgb;
    if (pic->bits != 24 || (!as_stored && !rgb.allocate(reader->stage_rows, reader->row, 0).ok())) {
        *pic = before;
        return false;
    }
    const int width = pic->width;
    pic->bits = 8;
    pic->colours = 256;
    pic_grey_ramp(pic);
    const bool made = bmpfile_write_made(
        out, pic, pic->height, true,
        [&](int64_t first, int64_t count, unsigned char *area, BmpRows *given) {
            BmpRows rows{};
            const PicResult read = as_stored
                                       ? bmp_read_stored_rows(reader, first, count, &rows)
                                       : bmp_read_rows(reader, first, count, rgb.get(), &rows);
            if (!read.ok()) return read;
            for (int64_t j = 0; j < count; ++j) {
                if (as_stored)
                    pic_grey_row_bgr(rows.base + j * rows.stride, area + j * width, width);
                else
                    pic_grey_row(rows.base + j * rows.stride, area + j * width, width);
            }
            *given = {area, width};
            return read;
        },
        written, reader->stage_rows, false, true);
    if (!made) *pic = before;
    return made;
}

// The quantiser reads a 24-bit file's rows a batch at a time and holds only
// each pixel's reduced colour (two bytes), which become the indices it
// writes.
bool streamed_quantise(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                       PicResult *written) {
    if (args.code != 102) return false;
    const PicRecord before = *pic;
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    PicBuffer indices;
    if (pic->bits != 24 || reader->row != int64_t{pic->width} * 3 ||
        !indices.allocate(pic->height, int64_t{pic->width} * 2, 0).ok()) {
        *pic = before;
        return false;
    }
    const PicRowFeed feed{
        reader, [](void *context, int64_t first, int64_t count, unsigned char *to) -> PicResult {
            auto *rows = static_cast<BmpRowReader *>(context);
            for (int64_t at = 0; at < count; at += rows->stage_rows) {
                const int64_t n = std::min(rows->stage_rows, count - at);
                BmpRows read{};
                if (PicResult s = bmp_read_rows(rows, first + at, n, to + at * rows->row, &read);
                    !s.ok())
                    return s;
            }
            return PicStatus::ok;
        }};
    if (!pic_quantise_rows(pic, feed, indices.get()).ok()) {
        *pic = before;
        return false;
    }
    const int64_t width = pic->width;
    pic->bits = 8;
    pic->colours = 256;
    bool reported = false;
    const bool made = bmpfile_write_made(
        out, pic, 0, false,
        [&](int64_t first, int64_t, unsigned char *, BmpRows *rows) -> PicResult {
            // The quantiser's own reports, before any pixel is written.
            if (!reported)
                for (const int percent : {15, 30, 45, 60, 80, 100})
                    pic_progress(pic, percent, 100);
            reported = true;
            *rows = {indices.get() + first * width, width};
            return PicStatus::ok;
        },
        written);
    if (!made) *pic = before;
    return made;
}

bool streamed_operation(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                        PicResult *written) {
    return streamed_grey(in, out, pic, args, written) ||
           streamed_quarter(in, out, pic, args, written) ||
           streamed_quantise(in, out, pic, args, written);
}

// A crop reads only the file's rows it keeps.
bool streamed_crop(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                   PicResult *written) {
    const int *v = args.values;
    const PicRecord before = *pic;
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    PicBuffer rows_read;
    if (!pic_crop_rows_ready(pic, v[0], v[1], v[2], v[3], reader->whole_bytes) ||
        !rows_read.allocate(reader->stage_rows, reader->row, 0).ok()) {
        *pic = before;
        return false;
    }
    const size_t column = pic_crop_column(pic->bits, v[0]);
    pic->width = v[2];
    pic->height = v[3];
    const bool made = bmpfile_write_made(
        out, pic, v[3], false,
        [&](int64_t first, int64_t count, unsigned char *, BmpRows *rows) {
            const PicResult read =
                bmp_read_rows(reader, v[1] + first, count, rows_read.get(), rows);
            if (read.ok()) rows->base += column;
            return read;
        },
        written, reader->stage_rows);
    if (!made) *pic = before;
    return made;
}

// A nearest-sample resize reads only the rows it samples, each once.
bool streamed_resize(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                     PicResult *written) {
    const PicRecord before = *pic;
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    PicNearestRows plan;
    PicBuffer source_row;
    if (!pic_nearest_rows_ready(pic, args.values[0], args.values[1], reader->whole_bytes, &plan) ||
        !source_row.allocate(1, reader->row, 0).ok()) {
        *pic = before;
        return false;
    }
    const PicRecord source = *pic;
    const int64_t row = pic_row_bytes(pic->bits, plan.width);
    pic->width = plan.width;
    pic->height = plan.height;
    const bool made = bmpfile_write_made(
        out, pic, plan.height, true,
        [&](int64_t first, int64_t count, unsigned char *area, BmpRows *rows) -> PicResult {
            int64_t last = -1;
            for (int64_t j = 0; j < count; ++j) {
                unsigned char *to = area + j * row;
                const int64_t sy = pic_nearest_source_row(&source, plan, first + j);
                if (sy == last) {
                    std::memcpy(to, to - row, static_cast<size_t>(row));
                    continue;
                }
                last = sy;
                BmpRows read{};
                if (PicResult s = bmp_read_rows(reader, sy, 1, source_row.get(), &read); !s.ok())
                    return s;
                pic_nearest_row(&source, plan, read.base, to);
            }
            *rows = {area, row};
            return PicStatus::ok;
        },
        written);
    if (!made) *pic = before;
    return made;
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
