// Reading and writing the BMP files of the file-to-file entry points.
#pragma once

#include "core/status.h"
#include "tivra1.h"

// Opens `name` ("rb"), reads it into the record with bmp_read and closes it.
// ok when the record now holds a picture.
PicResult bmpfile_read(const char *name, PicRecord *pic);
// Writes the record as a BMP to `name`, completely or not at all: an
// existing file of that name survives a failed write.
PicResult bmpfile_write(const char *name, PicRecord *pic);
// The same with the rows made as they are written (the record gives the
// size, depth and palette).
struct BmpRowSource;
PicResult bmpfile_write_rows(const char *name, PicRecord *pic, const BmpRowSource &rows);

// The status a file-to-file call leaves: the read's when nothing could be
// read, the write's when the output failed, else the first refusal among the
// steps between them (the picture is then written as it stood).
inline PicResult bmpfile_outcome(PicResult read, PicResult steps, PicResult written) {
    if (!read.ok()) return read;
    if (!written.ok()) return written;
    return steps;
}
