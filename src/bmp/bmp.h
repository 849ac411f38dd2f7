// BMP codec: reader, DXT block decoding, writer.
#pragma once

#include "tivra1.h"

#include <cstdio>

// Reads a BMP from `stream` (or the record's in_file when null) into the
// record. Success: pixels set. On refusal pixels stays null and the reason
// is in pic_last_status().
void bmp_read(FILE *stream, PicRecord *pic);
// Opens `name`, sets variant 0, reads, closes. 1 when the record holds a picture.
int bmp_load(const char *name, PicRecord *pic);

// Writes the record as an uncompressed BMP to `stream` (or out_file when
// null). False when the work area could not be allocated or a write failed.
bool bmp_write(FILE *stream, PicRecord *pic);
// Creates `name` and writes the record; 1 only when the whole file was
// written. A failed save leaves no partial file and keeps an existing one.
int bmp_save(const char *name, PicRecord *pic);
