// BMP codec: reader, DXT block decoding, writer.
#pragma once

#include "core/status.h"
#include "tivra1.h"

#include <cstdio>

// Reads a BMP from `stream` (or the record's in_file when null) into the
// record. Success: pixels set. On refusal pixels stays null and the
// reason is returned.
PicResult bmp_read(FILE *stream, PicRecord *pic);
// Opens `name`, sets variant 0, reads, closes. ok when the record holds a picture.
PicResult bmp_load(const char *name, PicRecord *pic);

// Writes the record as an uncompressed BMP to `stream` (or out_file when
// null). Refuses a record it cannot write; out_of_memory when the work area
// could not be allocated, write_failed when a write failed.
PicResult bmp_write(FILE *stream, PicRecord *pic);
// Creates `name` and writes the record; ok only when the whole file was
// written. A failed save leaves no partial file and keeps an existing one.
PicResult bmp_save(const char *name, PicRecord *pic);
