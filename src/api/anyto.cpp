// Any readable picture file to a BMP file: anyto256, anytogrey, anytobmps,
// anytoalpha, and anyto_bmp behind them.
#include "api/api.h"

#include "bmp/bmp.h"
#include "colour/colour.h"
#include "core/export_guard.h"
#include "core/record.h"
#include "formats/formats.h"

namespace {

// Reduces a 24-bit picture by mode; other depths are saved as read.
PicResult anyto_prepare(PicRecord *pic, int mode) {
    if (pic->bits != 24) return PicStatus::ok;
    if (mode == anyto_dither) return pic_dither(pic);
    if (mode == anyto_grey) return pic_to_grey(pic);
    return PicStatus::ok;
}

int anyto_export(const char *source, const char *target, PicRecord *pic, int read1, int read2,
                 int mode) noexcept {
    return pic_export<int>(
        [&](int &written) { return anyto_bmp(source, target, pic, read1, read2, mode, &written); },
        [&] {
            if (pic != nullptr) pic_release(pic);
            return 0;
        });
}

} // namespace

PicResult anyto_bmp(const char *source, const char *target, PicRecord *pic, int read1, int read2,
                    int mode, int *written) {
    *written = 0;
    if (source == nullptr || target == nullptr || pic == nullptr) return PicStatus::bad_argument;
    (void)read1; // the read options are taken and, as by Pic_Read, not used
    (void)read2;
    PicResult result = pic_read(source, pic);
    if (result.ok()) {
        const PicResult prepared = anyto_prepare(pic, mode);
        const PicResult saved = bmp_save(target, pic);
        if (saved.ok()) *written = 1;
        result = saved.ok() ? prepared : saved;
    }
    pic_release(pic);
    return result;
}

int anyto256(const char *source, const char *target, PicRecord *pic, int option1,
             int option2) noexcept {
    return anyto_export(source, target, pic, option1, option2, anyto_dither);
}

int anytogrey(const char *source, const char *target, PicRecord *pic, int option1,
              int option2) noexcept {
    return anyto_export(source, target, pic, option1, option2, anyto_grey);
}

int anytobmps(const char *source, const char *target, PicRecord *pic, int option1,
              int option2) noexcept {
    return anyto_export(source, target, pic, option1, option2, anyto_plain);
}

// Pic_Read_Alpha reads as Pic_Read with both options 0.
int anytoalpha(const char *source, const char *target, PicRecord *pic) noexcept {
    return anyto_export(source, target, pic, 0, 0, anyto_plain);
}
