// Writing under a save code: Pic_Write, and the read-then-write entry points
// bmptoanys and Pic_Convert.
#include "bmp/bmp.h"
#include "colour/colour.h"
#include "core/export_guard.h"
#include "core/record.h"
#include "core/status.h"
#include "formats/formats.h"
#include "formats/save_formats.h"
#include "platform/platform.h"

#include <cstring>

namespace {

constexpr char refusal_text[] = "Cannot save 2 Colour Images\nin This Format";
constexpr char refusal_caption[] = "Tivra";

// Where the save extension goes: at the name's own extension, or at the end
// when the name has none. A dot inside a folder name ("v1.2/out") does not
// start an extension of the file.
char *extension_slot(char *name) {
    char *dot = name + (ext_of(name) - name);
    if (*dot == '\0') return dot;
    if (std::strpbrk(dot, "/\\") != nullptr) return name + std::strlen(name);
    return dot;
}

PicResult prepare(PicRecord *pic, SavePrep prep) {
    switch (prep) {
    case SavePrep::none: break;
    case SavePrep::grey_mono: {
        const PicResult grey = pic_to_grey(pic);
        return pic_first_failure(grey, pic_to_mono(pic));
    }
    case SavePrep::quantise_24: break; // done before the 1-bit test, whatever the depth
    case SavePrep::rgb24:
        if (pic->bits != 24) return pic_rgb24(pic);
        break;
    }
    return PicStatus::ok;
}

// Forces the save format's extension onto `name`, runs the format's
// preparation and writes the file when the format is one this library
// writes. `written` is 1 when the file was written; the status is the
// reason it was not, or else the first refusal of a preparation step.
PicResult write_picture(char *name, PicRecord *pic, int code, int &written) {
    written = 0;
    const SaveFormat *format = save_format(code);
    if (format == nullptr || name == nullptr || pic == nullptr)
        return {PicStatus::bad_argument, code};
    std::memcpy(extension_slot(name), format->extension, std::strlen(format->extension) + 1);

    PicResult steps;
    if (format->prep == SavePrep::quantise_24 && pic->bits == 24) steps = pic_quantise(pic);
    if (pic->bits != 1) steps = pic_first_failure(steps, prepare(pic, format->prep));
    if (pic->bits == 1 && format->refuses_mono) {
        platform_message_box(refusal_text, refusal_caption);
        return {PicStatus::unsupported_depth, 1};
    }
    if (!format->written) return {PicStatus::not_writable, code};
    if (pic->pixels == nullptr) return PicStatus::no_picture;
    if (PicResult s = bmp_save(name, pic); !s.ok()) return s;
    written = 1;
    return steps;
}

// Reads `source` with `read`, writes it under the save code and releases
// the record.
template <typename Read>
int read_and_write(const char *source, char *target, PicRecord *pic, int save_code, Read read) {
    return pic_export<int>(
        [&](int &written) -> PicResult {
            if (source == nullptr || pic == nullptr) return PicStatus::bad_argument;
            PicResult status = read();
            if (status.ok()) status = write_picture(target, pic, save_code, written);
            pic_release(pic);
            return status;
        },
        [&] {
            if (pic != nullptr) pic_release(pic);
            return 0;
        });
}

} // namespace

int Pic_Write(char *target, PicRecord *pic, int save_code, int) noexcept {
    return pic_export<int>(
        [&](int &written) {
            pic_hold_picture(pic);
            return write_picture(target, pic, save_code, written);
        },
        [] { return 0; });
}

int bmptoanys(const char *source, char *target, PicRecord *pic, int save_code, int) noexcept {
    return read_and_write(source, target, pic, save_code, [&] { return bmp_load(source, pic); });
}

// The read options are taken and, as by Pic_Read, not used.
int Pic_Convert(const char *source, char *target, PicRecord *pic, int, int, int save_code,
                int) noexcept {
    return read_and_write(source, target, pic, save_code, [&] {
        pic_clear(pic);
        return pic_read(source, pic);
    });
}
