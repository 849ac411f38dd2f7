// Reading entry points: identify, then hand BMP files to the BMP reader.
// Every other format is identified but not read.
#include "formats/formats.h"

#include "bmp/bmp.h"
#include "core/export_guard.h"
#include "core/status.h"

PicResult pic_read(const char *name, PicRecord *pic) {
    if (name == nullptr || pic == nullptr) return PicStatus::bad_argument;
    bool readable = false;
    const int code = format_of_file(name, &readable);
    if (code != format_bmp)
        return {readable ? PicStatus::not_readable : PicStatus::open_failed, code};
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
