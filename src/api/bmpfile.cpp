#include "api/bmpfile.h"

#include "bmp/bmp.h"

#include <cstdio>

PicResult bmpfile_read(const char *name, PicRecord *pic) {
    if (name == nullptr) return PicStatus::open_failed;
    FILE *stream = std::fopen(name, "rb");
    if (stream == nullptr) return PicStatus::open_failed;
    const PicResult read = bmp_read(stream, pic);
    std::fclose(stream);
    if (!read.ok()) return read;
    return pic->pixels != nullptr ? PicStatus::ok : PicStatus::no_picture;
}

PicResult bmpfile_write(const char *name, PicRecord *pic) {
    if (name == nullptr) return PicStatus::create_failed;
    return bmp_save(name, pic);
}
