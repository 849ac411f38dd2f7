// The save-format table: the 25 save codes a caller may hand to Pic_Write,
// in the order a file dialog lists them. Save code = list position + 1.
#pragma once

// What Pic_Write does to a picture that is not 1-bit before it decides
// whether to write.
enum class SavePrep {
    none,        // nothing
    grey_mono,   // pic_to_grey, then pic_to_mono
    quantise_24, // pic_quantise, when the picture is 24-bit
    rgb24,       // Pic_RGB24, unless the picture is 24-bit already
};

struct SaveFormat {
    const char *name;        // short name for command lines, e.g. "tiff-lzw"
    const char *description; // text shown in the save-format list
    const char *pattern;     // dialog pattern shown after it
    const char *extension;   // forced onto the target name, dot included
    SavePrep prep;
    bool refuses_mono; // a 1-bit picture is refused with the message box
    bool written;      // a file is produced (only Windows Bitmap)
};

inline constexpr int save_format_count = 25;
// The longest forced extension plus its terminating zero: the room a caller
// leaves after the name's own extension.
inline constexpr int save_extension_room = 5;

// Row of a save code, 1 to 25; null for any other code.
const SaveFormat *save_format(int code);

// "Windows Bitmap|*.bmp|Jpeg/JFIF 24bit|*.jpg|...|Jbig monochrome|*.jbg":
// description and pattern of every code in order, joined by bars, no bar at
// the end. Built from the table at compile time.
const char *save_format_list();
