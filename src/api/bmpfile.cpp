#include "api/bmpfile.h"

#include "bmp/bmp.h"
#include "core/fileio.h"
#include "core/status.h"

#include <cstdio>

bool bmpfile_read(const char *name, PicRecord *pic) {
    if (name == nullptr) {
        pic_set_status(PicStatus::open_failed);
        return false;
    }
    FILE *stream = pic_open_input(name);
    if (stream == nullptr) return false;
    bmp_read(stream, pic);
    std::fclose(stream);
    return pic->pixels != nullptr;
}

bool bmpfile_write(const char *name, PicRecord *pic) {
    if (name == nullptr) {
        pic_set_status(PicStatus::create_failed);
        return false;
    }
    // bmp_save writes through a temporary sibling renamed over the target.
    return bmp_save(name, pic) == 1;
}
