// Any readable picture file to a BMP file: anyto256, anytogrey, anytobmps,
// anytoalpha, and anyto_bmp behind them.
#include "api/api.h"

#include "api/bmpfile.h"
#include "api/made_rows.h"
#include "bmp/bmp.h"
#include "colour/colour.h"
#include "core/export_guard.h"
#include "core/fileio.h"
#include "core/record.h"
#include "formats/formats.h"
#include "platform/platform.h"

#include <cstdio>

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

// A plain copy of an uncompressed BMP takes its rows from the file as the
// writer asks for them, so the picture is never held whole. Declines (false,
// record as it was) where the picture is read whole: not a BMP, compressed
// rows, an output that may be the input itself, or no room in the call's
// budget for the picture a whole read would hold. Also when the writer
// cannot get its work areas: nothing has been written then.
bool copy_rows(const char *source, const char *target, PicRecord *pic, PicResult *saved) {
    bool readable = false;
    if (format_of_file(source, &readable) != format_bmp) return false;
    RecordRestore restore(pic);
    BmpFileRows input;
    pic->variant = 0; // as bmp_load starts a read
    if (!bmpfile_open_rows(source, target, pic, &input)) return false;
    BmpRowReader *reader = &input.reader;
    // 8- and 24-bit rows go out as the file stores them, written from where
    // they are read where the file holds them bottom row first.
    if (bmp_rows_stored_as_read(reader))
        return restore.keep_if(write_made_rows(
            target, pic,
            {.batch_rows = reader->stage_rows, .stored_form = true, .stored_padded = true},
            [reader](int64_t first, int64_t count, unsigned char *, BmpRows *rows) {
                return bmp_read_stored_rows(reader, first, count, rows);
            },
            saved));
    return restore.keep_if(write_made_rows(
        target, pic, {.needs_area = true, .batch_rows = reader->stage_rows},
        [reader](int64_t first, int64_t count, unsigned char *area, BmpRows *rows) {
            return bmp_read_rows(reader, first, count, area, rows);
        },
        saved));
}

} // namespace

PicResult anyto_bmp(const char *source, const char *target, PicRecord *pic, int read1, int read2,
                    int mode, int *written) {
    *written = 0;
    if (source == nullptr || target == nullptr || pic == nullptr) return PicStatus::bad_argument;
    (void)read1; // the read options are taken and, as by Pic_Read, not used
    (void)read2;
    PicResult result;
    if (mode == anyto_plain && copy_rows(source, target, pic, &result)) {
        if (result.ok()) *written = 1;
        pic_release(pic);
        return result;
    }
    result = pic_read(source, pic);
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
