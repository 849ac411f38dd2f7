// Identification and read dispatch on a file written from the input:
// Pic_Valid, Pic_ValidExt both ways, Pic_ExtValid on the raw name text,
// Pic_Read, Pic_Read_Alpha and checkbmp.
//
// Input: byte 0 gives the name's length n (low five bits) and options
// (bit 5: set a progress callback; bit 6: read again with Pic_Read_Alpha);
// the next n bytes are the file name (any bytes: a NUL ends the text given
// to Pic_ExtValid; '/' and NUL become '_' in the name of the file); the rest
// is the file's content.
#include "core/alloc.h"
#include "formats/formats.h"
#include "fuzz_support.h"

#include "tivra1.h"

#include <cstdint>
#include <string>

namespace {

bool known_code(int code) { return (code >= 0 && code <= 19) || (code >= 100 && code <= 103); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A short file announcing a huge picture is refused, not allocated.
    setenv("TIVRA_MAX_PIXEL_BYTES", "16777216", 1);
    fz::make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    size_t name_length = flags & 31;
    if (name_length > size - 1) name_length = size - 1;
    const uint8_t *name_bytes = data + 1;
    const uint8_t *content = data + 1 + name_length;
    const size_t content_size = size - 1 - name_length;

    // Pic_ExtValid takes any text, the dot included or not.
    const std::string text(reinterpret_cast<const char *>(name_bytes), name_length);
    const int by_text = Pic_ExtValid(text.c_str());
    if (!known_code(by_text)) __builtin_trap();

    std::string leaf = "f";
    for (size_t i = 0; i < name_length; ++i) {
        const char c = static_cast<char>(name_bytes[i]);
        leaf += (c == '/' || c == '\0') ? '_' : c;
    }
    const std::string name = fz::path(leaf);
    fz::write_file(name, content, content_size);

    const int code = Pic_Valid(name.c_str());
    if (!known_code(code)) __builtin_trap();
    if (Pic_ValidExt(name.c_str(), 0) != code) __builtin_trap();
    const int by_extension = Pic_ValidExt(name.c_str(), 1);
    if (by_extension != Pic_ExtValid(ext_of(name.c_str()))) __builtin_trap();
    // A signature or the size rule may overrule the extension, never the reverse:
    // a file that identifies as nothing has an extension that names nothing.
    if (code == 0 && by_extension != 0) __builtin_trap();

    PicRecord pic{};
    if (flags & 32) pic.progress = fz::check_progress;
    const int read = Pic_Read(name.c_str(), &pic, 0, 0);
    if (read != (pic.pixels != nullptr ? 1 : 0)) __builtin_trap();
    if (read == 1 && (code != 1 || pic.width <= 0 || pic.height <= 0)) __builtin_trap();
    const int read_width = pic.width;
    pic_free(pic.pixels);

    if (flags & 64) {
        PicRecord alpha{};
        if (Pic_Read_Alpha(name.c_str(), &alpha) != read) __builtin_trap();
        pic_free(alpha.pixels);
    }

    PicRecord header{};
    const int checked = checkbmp(name.c_str(), &header);
    if (checked != 0 && checked != 1) __builtin_trap();
    // Headers a read decoded are headers checkbmp accepts.
    if (read == 1 && (checked != 1 || header.width != read_width)) __builtin_trap();
    if (header.pixels != nullptr || header.in_file != nullptr) __builtin_trap();

    std::remove(name.c_str());
    return 0;
}
