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
    bool readable = false;
    const int code = format_of_file(name, &readable);
    if (code != format_bmp) {
        // The record stays untouched. A file that was read is refused as not
        // readable, with its format code as the detail so a caller can name
        // what it was taken for.
        if (readable || pic_last_status() != PicStatus::not_regular_file)
            pic_set_status(readable ? PicStatus::not_readable : PicStatus::open_failed, code);
        return 0;
    }
    return bmp_load(name, pic) != 0 && pic->pixels != nullptr ? 1 : 0;
}

int Pic_Read_Alpha(const char *name, PicRecord *pic) noexcept { return Pic_Read(name, pic, 0, 0); }
