// Writing under a save code: Pic_Write, and the read-then-write entry points
// bmptoanys and Pic_Convert.
#include "bmp/bmp.h"
#include "colour/colour.h"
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

void prepare(PicRecord *pic, SavePrep prep) {
    switch (prep) {
    case SavePrep::none:
        break;
    case SavePrep::grey_mono:
        pic_to_grey(pic);
        pic_to_mono(pic);
        break;
    case SavePrep::quantise_24:
        break;  // done before the 1-bit test, whatever the depth
    case SavePrep::rgb24:
        if (pic->bits != 24) Pic_RGB24(pic);
        break;
    }
}

int write_picture(char *name, PicRecord *pic, int code) {
    const SaveFormat *format = save_format(code);
    if (format == nullptr || name == nullptr || pic == nullptr) {
        pic_set_status(PicStatus::bad_argument, code);
        return 0;
    }
    // The caller leaves room for the longest save extension after the name.
    std::memcpy(extension_slot(name), format->extension, std::strlen(format->extension) + 1);

    if (format->prep == SavePrep::quantise_24 && pic->bits == 24) pic_quantise(pic);
    if (pic->bits != 1) prepare(pic, format->prep);
    // The preparations never end at 1 bit for the formats that refuse it, so
    // only pictures that came in 1-bit are refused.
    if (pic->bits == 1 && format->refuses_mono) {
        platform_message_box(refusal_text, refusal_caption);
        pic_set_status(PicStatus::unsupported_depth, 1);
        return 0;
    }
    if (!format->written) {
        pic_set_status(PicStatus::not_writable, code);
        return 0;
    }
    if (pic->pixels == nullptr) {
        pic_set_status(PicStatus::no_picture);
        return 0;
    }
    return bmp_save(name, pic) == 1 ? 1 : 0;
}

}  // namespace

int Pic_Write(char *target, PicRecord *pic, int save_code, int) noexcept {
    try {
        return write_picture(target, pic, save_code);
    } catch (...) {
        return 0;
    }
}

int bmptoanys(const char *source, char *target, PicRecord *pic, int save_code, int) noexcept {
    if (source == nullptr || pic == nullptr) return 0;
    try {
        int result = 0;
        if (bmp_load(source, pic) == 1) result = write_picture(target, pic, save_code);
        pic_release(pic);
        return result;
    } catch (...) {
        pic_release(pic);
        return 0;
    }
}

int Pic_Convert(const char *source, char *target, PicRecord *pic, int option1, int option2,
                int save_code, int) noexcept {
    if (source == nullptr || pic == nullptr) return 0;
    try {
        pic_clear(pic);
        int result = 0;
        if (Pic_Read(source, pic, option1, option2) == 1) result = write_picture(target, pic, save_code);
        pic_release(pic);
        return result;
    } catch (...) {
        pic_release(pic);
        return 0;
    }
}
