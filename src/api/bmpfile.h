// Reading and writing the BMP files of the file-to-file entry points.
#pragma once

#include "bmp/bmp.h"
#include "core/record.h"
#include "core/status.h"
#include "tivra1.h"

#include <cstdint>
#include <cstdio>

// Opens `name` ("rb"), reads it into the record with bmp_read and closes it.
// ok when the record now holds a picture.
PicResult bmpfile_read(const char *name, PicRecord *pic);
// Writes the record as a BMP to `name`, completely or not at all: an
// existing file of that name survives a failed write.
PicResult bmpfile_write(const char *name, PicRecord *pic);
// The same with the rows made as they are written (the record gives the
// size, depth and palette).
PicResult bmpfile_write_rows(const char *name, PicRecord *pic, const BmpRowSource &rows);

// An uncompressed BMP read a batch of rows at a time as a writer asks for
// them, so that a copy or a step working on rows never holds the picture.
struct BmpFileRows {
    FILE *file = nullptr;
    BmpRowReader reader;
    BmpFileRows() = default;
    BmpFileRows(const BmpFileRows &) = delete;
    BmpFileRows &operator=(const BmpFileRows &) = delete;
    ~BmpFileRows();
};
// Opens `name` and reads its headers into the record as bmp_read does,
// leaving the pixels to `rows`. False, and the record as it was, where the
// picture is read whole (see bmp_open_rows) or where `out` may be the same
// file: an output written in place is emptied before its rows are read.
bool bmpfile_open_rows(const char *name, const char *out, PicRecord *pic, BmpFileRows *rows);

// Writes the record (its size, depth and palette as the result has them) to
// `out` with rows from `make(first, count, area, &rows)`, which gives BmpRows
// (24-bit ones as B, G, R bytes when `stored_form`) and returns ok, or why
// they cannot be made; `made_behind` and
// `stored_padded` as in BmpRowSource.
// Before the first rows are made, reports progress (0, progress_rows) ..
// (progress_rows - 1, progress_rows), as the operation itself does on one
// thread. False, with nothing written, when the writer could not get its
// work areas: the caller then does the work the whole way; else true and the
// write's status in `*written`.
template <typename Make>
bool bmpfile_write_made(const char *out, PicRecord *pic, int progress_rows, bool needs_area,
                        const Make &make, PicResult *written, int64_t batch_rows = 0,
                        bool stored_form = false, bool made_behind = false,
                        bool stored_padded = false) {
    struct Context {
        const Make &make;
        const PicRecord *pic;
        int progress_rows;
        bool started;
    } context{make, pic, progress_rows, false};
    const BmpRowSource rows{
        &context,
        [](void *c, int64_t first, int64_t count, unsigned char *area, BmpRows *made) -> PicResult {
            auto *self = static_cast<Context *>(c);
            if (!self->started) {
                self->started = true;
                for (int i = 0; i < self->progress_rows; ++i)
                    pic_progress(self->pic, i, self->progress_rows);
            }
            return self->make(first, count, area, made);
        },
        needs_area,
        batch_rows,
        stored_form,
        made_behind,
        stored_padded};
    const PicResult result = bmpfile_write_rows(out, pic, rows);
    if (result.status == PicStatus::out_of_memory && !context.started) return false;
    *written = result;
    return true;
}

// The status a file-to-file call leaves: the read's when nothing could be
// read, the write's when the output failed, else the first refusal among the
// steps between them (the picture is then written as it stood).
inline PicResult bmpfile_outcome(PicResult read, PicResult steps, PicResult written) {
    if (!read.ok()) return read;
    if (!written.ok()) return written;
    return steps;
}
