/*
 * Joins the BMP reader and writer to named files; a whole read closes its stream before returning,
 * while a row reader keeps its stream in the caller's BmpFileRows.
 */
#include "api/bmpfile.h"

#include "bmp/bmp.h"
#include "core/fileio.h"
#include "platform/platform.h"

#include <cstdio>

PicResult bmpfile_read(const char *name, PicRecord *pic) {
    FILE *stream = nullptr;
    if (PicResult s = pic_open_input(name, &stream); !s.ok()) return s;
    const PicResult read = bmp_read(stream, pic);
    std::fclose(stream);
    if (!read.ok()) return read;
    // A successful read that left no pixels is reported as no_picture.
    return pic->pixels != nullptr ? PicStatus::ok : PicStatus::no_picture;
}

PicResult bmpfile_write(const char *name, PicRecord *pic) {
    if (name == nullptr) return PicStatus::create_failed;
    return bmp_save(name, pic);
}

PicResult bmpfile_write_rows(const char *name, PicRecord *pic, const BmpRowSource &rows) {
    return bmp_save_rows(name, pic, rows);
}

BmpFileRows::~BmpFileRows() {
    if (file != nullptr) std::fclose(file);
}

bool bmpfile_open_rows(const char *name, const char *out, PicRecord *pic, BmpFileRows *rows) {
    if (name == nullptr || out == nullptr) return false;
    if (!pic_open_input(name, &rows->file).ok()) return false;
    // Refusing here leaves the record untouched; the stream stays open until `rows` is destroyed.
    if (platform_may_be_same_file(rows->file, out)) return false;
    return bmp_open_rows(rows->file, pic, &rows->reader);
}
