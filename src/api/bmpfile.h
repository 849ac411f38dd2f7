// Reading and writing the BMP files of the file-to-file entry points.
#pragma once

#include "tivra1.h"

// Opens `name` ("rb"), reads it into the record with bmp_read and closes it.
// True when the record now holds a picture.
bool bmpfile_read(const char *name, PicRecord *pic);
// Writes the record as a BMP to `name`, completely or not at all: an
// existing file of that name survives a failed write.
bool bmpfile_write(const char *name, PicRecord *pic);
