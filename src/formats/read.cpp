// Reading entry points: identify, then hand BMP files to the BMP reader.
// Every other format is identified but not read.
#include "formats/formats.h"

#include "bmp/bmp.h"
#include "core/status.h"

int Pic_Read(const char *name, PicRecord *pic, int, int) noexcept {
    if (name == nullptr || pic == nullptr) {
        pic_set_status(PicStatus::bad_argument);
        return 0;
    }
    const int code = Pic_Valid(name);
    if (code != format_bmp) {
        // The record stays untouched; the detail is the format code so a
        // caller can name what the file was taken for.
        pic_set_status(PicStatus::not_readable, code);
        return 0;
    }
    return bmp_load(name, pic) != 0 && pic->pixels != nullptr ? 1 : 0;
}

int Pic_Read_Alpha(const char *name, PicRecord *pic) noexcept { return Pic_Read(name, pic, 0, 0); }
