// Any readable picture file to a BMP file: anyto256, anytogrey, anytobmps,
// anytoalpha, and anyto_bmp behind them.
#include "api/api.h"

#include "bmp/bmp.h"
#include "colour/colour.h"
#include "core/record.h"

namespace {

// Reduces a 24-bit picture by mode; other depths are saved as read.
void anyto_prepare(PicRecord *pic, int mode) {
    if (pic->bits != 24) return;
    if (mode == anyto_dither) Pic_Dither(pic);
    if (mode == anyto_grey) pic_to_grey(pic);
}

int anyto_guarded(const char *source, const char *target, PicRecord *pic, int read1, int read2,
                  int mode) noexcept {
    try {
        return anyto_bmp(source, target, pic, read1, read2, mode);
    } catch (...) {
        if (pic != nullptr) pic_release(pic);
        return 0;
    }
}

} // namespace

int anyto_bmp(const char *source, const char *target, PicRecord *pic, int read1, int read2,
              int mode) {
    if (source == nullptr || target == nullptr || pic == nullptr) return 0;
    int result = 0;
    if (Pic_Read(source, pic, read1, read2) == 1) {
        anyto_prepare(pic, mode);
        result = bmp_save(target, pic);
    }
    pic_release(pic);
    return result;
}

int anyto256(const char *source, const char *target, PicRecord *pic, int option1,
             int option2) noexcept {
    return anyto_guarded(source, target, pic, option1, option2, anyto_dither);
}

int anytogrey(const char *source, const char *target, PicRecord *pic, int option1,
              int option2) noexcept {
    return anyto_guarded(source, target, pic, option1, option2, anyto_grey);
}

int anytobmps(const char *source, const char *target, PicRecord *pic, int option1,
              int option2) noexcept {
    return anyto_guarded(source, target, pic, option1, option2, anyto_plain);
}

int anytoalpha(const char *source, const char *target, PicRecord *pic) noexcept {
    try {
        if (source == nullptr || target == nullptr || pic == nullptr) return 0;
        int result = 0;
        if (Pic_Read_Alpha(source, pic) == 1) result = bmp_save(target, pic);
        pic_release(pic);
        return result;
    } catch (...) {
        if (pic != nullptr) pic_release(pic);
        return 0;
    }
}
