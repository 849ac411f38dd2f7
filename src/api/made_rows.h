// File-to-file results written as their rows are made, never held whole.
//
// Two kinds: "made rows" are made from the picture read whole (a quarter
// turn, a tilt, a crop), "streamed rows" from the input file's rows as they
// are read (grey, the quarter turn and the tilt of stored rows, the
// quantiser, a crop, a nearest-sample resize, a copy). Each path either
// writes the output and returns true, or returns false with the record as
// it was and nothing written: the caller then does the work the whole way
// (read whole, operate, write).
#pragma once

#include "api/bmpfile.h"

#include "bmp/bmp.h"
#include "core/record.h"
#include "core/status.h"
#include "tivra1.h"

#include <cstdint>

// How a result's rows are written besides the rows themselves.
struct MadeRowsOptions {
    // Before the first rows are made, progress (0, progress_rows) ..
    // (progress_rows - 1, progress_rows) is reported, as the operation does
    // on one thread.
    int progress_rows = 0;
    // The rows are built in the writer's area (else they lie elsewhere).
    bool needs_area = false;
    // Rows asked for at once where the budget allows; 0: the writer's choice.
    int64_t batch_rows = 0;
    // As in BmpRowSource.
    bool stored_form = false;
    bool made_behind = false;
    bool stored_padded = false;
};

// Writes the record (its size, depth and palette as the result has them) to
// `out` with rows from `make(first, count, area, &rows)`, which gives the
// rows and returns ok, or why they cannot be made. False, with nothing
// written, when the writer could not get its work areas: the caller then
// does the work the whole way; else true and the write's result in
// `*written`.
template <typename Make>
bool write_made_rows(const char *out, PicRecord *pic, const MadeRowsOptions &options,
                     const Make &make, PicResult *written) {
    struct Context {
        const Make &make;
        const PicRecord *pic;
        int progress_rows;
        bool started;
    } context{make, pic, options.progress_rows, false};
    const BmpRowSource rows{
        .context = &context,
        .rows = [](void *c, int64_t first, int64_t count, unsigned char *area,
                   BmpRows *made) -> PicResult {
            auto *self = static_cast<Context *>(c);
            if (!self->started) {
                self->started = true;
                for (int i = 0; i < self->progress_rows; ++i)
                    pic_progress(self->pic, i, self->progress_rows);
            }
            return self->make(first, count, area, made);
        },
        .needs_area = options.needs_area,
        .batch_rows = options.batch_rows,
        .stored_form = options.stored_form,
        .made_behind = options.made_behind,
        .stored_padded = options.stored_padded,
    };
    const PicResult result = bmpfile_write_rows(out, pic, rows);
    if (result.status == PicStatus::out_of_memory && !context.started) return false;
    *written = result;
    return true;
}

// Puts the record back as it was when the guard was made, unless told to
// keep what it now holds: a path that gives up leaves the record to the
// whole way untouched.
class RecordRestore {
  public:
    explicit RecordRestore(PicRecord *pic) : pic_(pic), before_(*pic) {}
    RecordRestore(const RecordRestore &) = delete;
    RecordRestore &operator=(const RecordRestore &) = delete;
    ~RecordRestore() {
        if (!kept_) *pic_ = before_;
    }
    // Keeps the record as it is when `made`; returns `made`.
    bool keep_if(bool made) {
        kept_ = made;
        return made;
    }

  private:
    PicRecord *pic_;
    PicRecord before_;
    bool kept_ = false;
};

// The arguments of whichever operation a one-picture function applies.
struct ProcessArgs {
    int code = 0;
    int values[5] = {};
    double amount = 0.0;
};

// Results made from the picture read whole, written to `out`; the record
// takes the result's size. False (nothing done) where the step must run
// whole.
bool made_quarter(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written);
bool made_tilt(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written);
bool made_crop(const char *out, PicRecord *pic, const ProcessArgs &args, PicResult *written);

// Results made from `in`'s rows as they are read; false (nothing done)
// where the file is read whole. The operation codes of bmprocess (grey, the
// quarter turn, the quantiser), a crop, a nearest-sample resize, a tilt.
bool streamed_operation(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                        PicResult *written);
bool streamed_crop(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                   PicResult *written);
bool streamed_resize(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                     PicResult *written);
bool streamed_tilt(const char *in, const char *out, PicRecord *pic, const ProcessArgs &args,
                   PicResult *written);
