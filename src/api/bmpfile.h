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

// The status a file-to-file call leaves: the read's when nothing could be
// read, the write's when the output failed, else the first refusal among the
// steps between them (the picture is then written as it stood).
inline PicResult bmpfile_outcome(PicResult read, PicResult steps, PicResult written) {
    if (!read.ok()) return read;
    if (!written.ok()) return written;
    return steps;
}
