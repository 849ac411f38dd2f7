/*
 * Keeps one constant row per save format and answers two requests from it: the row that belongs to
 * a save code, and one text that lists every format. The text is measured and then filled during
 * compilation, so at run time both functions only hand out pointers to constant data, which
 * callers must not free. A compile-time check also holds the forced extensions to the room callers
 * leave.
 */
#include "formats/save_formats.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// A row's position is its save code, so inserting or moving a row renumbers the codes after it:
// "tiff-lzw" is the fifth row and therefore code 5.
constexpr SaveFormat table[save_format_count] = {
    {"bmp", "Windows Bitmap", "*.bmp", ".bmp", SavePrep::none, false, true},
    {"jpeg", "Jpeg/JFIF 24bit", "*.jpg", ".jpg", SavePrep::none, true, false},
    {"jpeg-grey", "Jpeg/JFIF Greyscale", "*.jpg", ".jpg", SavePrep::none, true, false},
    {"tiff", "TIFF uncompressed", "*.tif", ".tif", SavePrep::none, false, false},
    {"tiff-lzw", "TIFF lzw", "*.tif", ".tif", SavePrep::none, false, false},
    {"tiff-packbits", "TIFF packbits", "*.tif", ".tif", SavePrep::none, false, false},
    {"tiff-fax3", "TIFF CCITT Fax3", "*.tif", ".tif", SavePrep::grey_mono, false, false},
    {"tiff-fax4", "TIFF CCITT Fax4", "*.tif", ".tif", SavePrep::grey_mono, false, false},
    {"png", "Portable Network Graphics (png)", "*.png", ".png", SavePrep::none, false, false},
    {"gif", "Compuserve Gif", "*.gif", ".gif", SavePrep::quantise_24, false, false},
    {"ppm", "PBMPlus 24bit (ppm)", "*.ppm", ".ppm", SavePrep::none, false, false},
    {"pgm", "PBMPlus Greyscale (pgm)", "*.pgm", ".pgm", SavePrep::none, false, false},
    {"pbm", "PBMPlus Monochrome (pbm)", "*.pbm", ".pbm", SavePrep::grey_mono, false, false},
    {"iff", "Amiga IFF", "*.iff", ".iff", SavePrep::none, false, false},
    {"r8", "FS Texture (256x256)", "*.r8", ".r8", SavePrep::none, false, false},
    {"bmp565", "WindowsNT 16 bit Bitmap (565)", "*.bmp", ".bmp", SavePrep::rgb24, true, false},
    {"bmp444", "WindowsNT 16 bit Bitmap (444)", "*.bmp", ".bmp", SavePrep::rgb24, true, false},
    {"bmp32", "WindowsNT 32 bit Bitmap (888)", "*.bmp", ".bmp", SavePrep::rgb24, true, false},
    {"bmp555", "WindowsNT 16 bit Bitmap (555)", "*.bmp", ".bmp", SavePrep::rgb24, true, false},
    {"fs70-dxt1", "FS70 DXT1 Bitmap", "*.bmp", ".bmp", SavePrep::rgb24, true, false},
    {"ace-dxt1", "ACE DXT1 Texture", "*.ace", ".ace", SavePrep::rgb24, true, false},
    {"dds-dxt1", "DDS DXT1 Texture", "*.dds", ".dds", SavePrep::none, false, false},
    {"tga24", "Targa 24 bit", "*.tga", ".tga", SavePrep::rgb24, true, false},
    {"tga32", "Targa 32 bit", "*.tga", ".tga", SavePrep::rgb24, true, false},
    {"jbig", "Jbig monochrome", "*.jbg", ".jbg", SavePrep::grey_mono, false, false},
};

// Counts the terminating zero: ".jpg" needs 4 + 1 = 5 bytes, exactly the room, while ".jpeg" would
// need 6 and stop the build.
constexpr bool extensions_fit() {
    for (const SaveFormat &format : table)
        if (std::string_view(format.extension).size() + 1 > save_extension_room) return false;
    return true;
}
static_assert(extensions_fit(), "a forced extension is longer than the room callers leave");

// Characters of the list text, terminating zero excluded.
constexpr size_t list_length() {
    // Each row counts its two texts and two bars; the first gives 14 + 5 + 2 = 21.
    size_t length = 0;
    for (const SaveFormat &format : table)
        length += std::string_view(format.description).size() +
                  std::string_view(format.pattern).size() + 2;
    return length - 1; // no bar after the last pattern
}

// Must append exactly what list_length counted. Writing past the array is an error in a constant
// expression, so a longer text would not compile.
constexpr std::array<char, list_length() + 1> build_list() {
    std::array<char, list_length() + 1> text{};
    size_t at = 0;
    auto append = [&](std::string_view part) {
        for (char c : part)
            text[at++] = c;
    };
    for (size_t i = 0; i < save_format_count; ++i) {
        if (i > 0) append("|");
        append(table[i].description);
        append("|");
        append(table[i].pattern);
    }
    text[at] = '\0';
    return text;
}

constexpr auto list_text = build_list();

} // namespace

// Codes start at 1 and array indexes at 0: code 1 gives table[0], code 25 gives table[24], and 0
// or 26 gives null.
const SaveFormat *save_format(int code) {
    if (code < 1 || code > save_format_count) return nullptr;
    return &table[code - 1];
}

const char *save_format_list() { return list_text.data(); }
