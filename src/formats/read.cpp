// Reading entry points: identify, then hand BMP files to the BMP reader.
// Every other format is identified but not read.
#include "formats/formats.h"

#include "bmp/bmp.h"
#include "core/export_guard.h"
#include "core/status.h"

PicResult pic_read(const char *name, PicRecord *pic) {
    if (name == nullptr || pic == nullptr) return PicStatus::bad_argument;
    bool readable = false;
    PicResult opened;
    const int code = format_of_file(name, &readable, &opened);
    if (code != format_bmp) {
        // The record stays untouched. A file that was read is refused as not
        // readable, with its format code as the detail so a caller can name
        // what it was taken for.
        if (readable) return {PicStatus::not_readable, code};
        return {opened.ok() ? PicStatus::open_failed : opened.status, code};
    }
    if (PicResult s = bmp_load(name, pic); !s.ok()) return s;
    return pic->pixels != nullptr ? PicStatus::ok : PicStatus::no_picture;
}

int Pic_Read(const char *name, PicRecord *pic, int, int) noexcept {
    return pic_export<int>(
        [&](int &result) {
            const PicResult read = pic_read(name, pic);
            result = read.ok() ? 1 : 0;
            return read;
        },
        [] { return 0; });
}

int Pic_Read_Alpha(const char *name, PicRecord *pic) noexcept { return Pic_Read(name, pic, 0, 0); }
