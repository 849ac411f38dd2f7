// The made-rows and streamed-rows paths of the one-picture file functions
// (made_rows.h). Each reports progress as the operation does on one thread.
#include "api/made_rows.h"

#include "colour/colour.h"
#include "core/alloc.h"
#include "core/parallel.h"
#include "geometry/geometry.h"

#include <algorithm>
#include <cstring>

namespace {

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
// turned size.
bool write_turned(const char *out, PicRecord *pic, PicRowsView view, bool stored_form,
                  PicResult *written) {
    const PicRecord source = *pic;
    const int64_t row = pic_row_bytes(source.bits, source.height);
    pic->width = source.height;
    pic->height = source.width;
    return write_made_rows(
        out, pic,
        {.progress_rows = source.height,
         .needs_area = true,
         .batch_rows = quarter_batch_rows,
         .stored_form = stored_form,
         .made_behind = true},
        [&](int64_t first, int64_t count, unsigned char *area, BmpRows *rows) -> PicResult {
            pic_quarter_rows(&source, view, first, count, area);
            *rows = {area, row};
            return PicStatus::ok;
        },
        written);
}

// The same for a tilt by `plan`.
bool write_tilted(const char *out, PicRecord *pic, const PicShearRows &plan, PicRowsView view,
                  bool stored_form, PicResult *written) {
    const PicRecord source = *pic;
    const int64_t row = pic_row_bytes(source.bits, plan.width);
    pic->width = plan.width;
    pic->height = plan.height;
    return write_made_rows(
        out, pic,
        {.progress_rows = source.height,
         .needs_area = true,
         .batch_rows = std::max<int64_t>(1, made_batch_bytes / row),
         .stored_form = stored_form,
         .made_behind = true},
        [&](int64_t first, int64_t count, unsigned char *area, BmpRows *rows) {
            return made_in_bands(
                count, row, area,
                [&](int64_t at, int64_t n, unsigned char *to) {
                    pic_shear_rows(&source, view, plan, first + at, n, to);
                },
                rows);
        },
        written);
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
// whole read would hold) decides whether the result can be made here. The
// caller's guard restores the record when not.
template <typename Ready>
bool open_stored(const char *in, const char *out, PicRecord *pic, StoredInput *s,
                 const Ready &ready) {
    if (!bmpfile_open_rows(in, out, pic, &s->input)) return false;
    const unsigned char *top = nullptr;
    ptrdiff_t stride = 0;
    if (!bmp_rows_stored_as_read(&s->input.reader) || !ready(s->input.reader.whole_bytes) ||
        !bmp_read_stored(&s->input.reader, &s->stored, &top, &stride).ok())
        return false;
    s->view = {top, stride};
    return true;
}

bool streamed_quarter(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                      PicResult *written) {
    if (args.code != 0 && args.code != 100) return false;
    RecordRestore restore(pic);
    StoredInput s;
    if (!open_stored(in, out, pic, &s,
                     [&](int64_t whole) { return pic_quarter_rows_ready(pic, whole); }))
        return false;
    return restore.keep_if(write_turned(out, pic, s.view, true, written));
}

// Grey rows straight from the file's rows: a 24-bit picture only (others
// take their palette's greys, and are read whole).
bool streamed_grey(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                   PicResult *written) {
    if (args.code != 3 && args.code != 103) return false;
    RecordRestore restore(pic);
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    // 24-bit files' rows are taken as stored, B, G, R; others (32-bit,
    // masks) are converted to R, G, B first.
    const bool as_stored = bmp_rows_stored_as_read(reader);
    PicBuffer rgb;
    if (pic->bits != 24 || (!as_stored && !rgb.allocate(reader->stage_rows, reader->row, 0).ok()))
        return false;
    const int width = pic->width;
    pic->bits = 8;
    pic->colours = 256;
    pic_grey_ramp(pic);
    return restore.keep_if(write_made_rows(
        out, pic,
        {.progress_rows = pic->height,
         .needs_area = true,
         .batch_rows = reader->stage_rows,
         .made_behind = true},
        [&](int64_t first, int64_t count, unsigned char *area, BmpRows *made) {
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
            *made = {area, width};
            return read;
        },
        written));
}

// The quantiser reads a 24-bit file's rows a batch at a time and holds only
// each pixel's reduced colour (two bytes), which become the indices it
// writes.
bool streamed_quantise(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                       PicResult *written) {
    if (args.code != 102) return false;
    RecordRestore restore(pic);
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    PicBuffer indices;
    if (pic->bits != 24 || reader->row != int64_t{pic->width} * 3 ||
        !indices.allocate(pic->height, int64_t{pic->width} * 2, 0).ok())
        return false;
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
    if (!pic_quantise_rows(pic, feed, indices.get()).ok()) return false;
    const int64_t width = pic->width;
    pic->bits = 8;
    pic->colours = 256;
    bool reported = false;
    return restore.keep_if(write_made_rows(
        out, pic, {},
        [&](int64_t first, int64_t, unsigned char *, BmpRows *rows) -> PicResult {
            // The quantiser's own reports, before any pixel is written.
            if (!reported)
                for (const int percent : {15, 30, 45, 60, 80, 100})
                    pic_progress(pic, percent, 100);
            reported = true;
            *rows = {indices.get() + first * width, width};
            return PicStatus::ok;
        },
        written));
}

} // namespace

bool made_quarter(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written) {
    if ((args.code != 0 && args.code != 100) || !pic_quarter_rows_ready(pic, 0)) return false;
    RecordRestore restore(pic);
    return restore.keep_if(write_turned(out, pic, pic_rows_view(pic), false, written));
}

bool made_tilt(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written) {
    PicShearRows plan;
    if (!pic_shear_rows_ready(pic, static_cast<double>(args.values[0]), 0, &plan)) return false;
    RecordRestore restore(pic);
    return restore.keep_if(write_tilted(out, pic, plan, pic_rows_view(pic), false, written));
}

bool made_crop(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written) {
    const int *v = args.values;
    if (!pic_crop_rows_ready(pic, v[0], v[1], v[2], v[3], 0)) return false;
    RecordRestore restore(pic);
    const PicRecord source = *pic;
    const int64_t stride = pic_row_bytes(source.bits, source.width);
    const size_t column = pic_crop_column(source.bits, v[0]);
    pic->width = v[2];
    pic->height = v[3];
    return restore.keep_if(write_made_rows(
        out, pic, {.progress_rows = v[3]},
        [&](int64_t first, int64_t, unsigned char *, BmpRows *rows) -> PicResult {
            *rows = {source.pixels +
                         static_cast<size_t>(v[1] + first) * static_cast<size_t>(stride) + column,
                     stride};
            return PicStatus::ok;
        },
        written));
}

bool streamed_tilt(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                   PicResult *written) {
    RecordRestore restore(pic);
    PicShearRows plan;
    StoredInput s;
    if (!open_stored(in, out, pic, &s, [&](int64_t whole) {
            return pic_shear_rows_ready(pic, static_cast<double>(args.values[0]), whole, &plan);
        }))
        return false;
    return restore.keep_if(write_tilted(out, pic, plan, s.view, true, written));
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
    RecordRestore restore(pic);
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    PicBuffer rows_read;
    if (!pic_crop_rows_ready(pic, v[0], v[1], v[2], v[3], reader->whole_bytes) ||
        !rows_read.allocate(reader->stage_rows, reader->row, 0).ok())
        return false;
    const size_t column = pic_crop_column(pic->bits, v[0]);
    pic->width = v[2];
    pic->height = v[3];
    return restore.keep_if(write_made_rows(
        out, pic, {.progress_rows = v[3], .batch_rows = reader->stage_rows},
        [&](int64_t first, int64_t count, unsigned char *, BmpRows *rows) {
            const PicResult read =
                bmp_read_rows(reader, v[1] + first, count, rows_read.get(), rows);
            if (read.ok()) rows->base += column;
            return read;
        },
        written));
}

// A nearest-sample resize reads only the rows it samples, each once.
bool streamed_resize(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                     PicResult *written) {
    RecordRestore restore(pic);
    BmpFileRows input;
    if (!bmpfile_open_rows(in, out, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    PicNearestRows plan;
    PicBuffer source_row;
    if (!pic_nearest_rows_ready(pic, args.values[0], args.values[1], reader->whole_bytes, &plan) ||
        !source_row.allocate(1, reader->row, 0).ok())
        return false;
    const PicRecord source = *pic;
    const int64_t row = pic_row_bytes(pic->bits, plan.width);
    pic->width = plan.width;
    pic->height = plan.height;
    return restore.keep_if(write_made_rows(
        out, pic, {.progress_rows = plan.height, .needs_area = true},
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
        written));
}
