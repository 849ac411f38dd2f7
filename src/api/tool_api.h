// What the tivra tool may see of the library besides include/tivra1.h: the
// last status of this thread, the tables the tool lists (effects, operation
// codes, save formats) and the questions it asks before a call (does an
// operation take this depth, what do a file's headers say). The tool includes
// this header and no other internal one; it puts its outputs in place with
// the library's output module (core/fileio.h) and sets the thread count of
// its calls with pic_set_thread_count (core/parallel.h) and restarts the
// calling thread's 1-bit dither generator with pic_mono_seed (colour/colour.h).
// What it needs of the system itself (standard streams, the terminal, its
// own temporary files, the end of a run from outside) comes from
// platform/tool_platform.h, so that no file of the tool knows the system.
#pragma once

#include "bmp/bmp_facts.h"
#include "colour/colour.h"
#include "core/budget.h"
#include "core/fileio.h"
#include "core/parallel.h"
#include "core/status.h"
#include "filters/effect_labels.h"
#include "platform/tool_platform.h"
#include "tivra1.h"

#include <cstdint>

// A set of in-memory depths (1, 4, 8 and 24 bits), one bit per depth.
using DepthSet = uint32_t;
constexpr DepthSet depth_bit(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 ? DepthSet{1} << bits : 0;
}
inline constexpr DepthSet depths_palette = depth_bit(4) | depth_bit(8);
inline constexpr DepthSet depths_all = depth_bit(1) | depths_palette | depth_bit(24);
constexpr bool depth_in(DepthSet set, int bits) { return (set & depth_bit(bits)) != 0; }

// --- Effects (pic_effect and operation codes 4 to 27) ----------------------
// EffectLabel, effect_count and effect_label() come from effect_labels.h.

// Every effect takes 24-bit pictures only.
inline constexpr DepthSet effect_depths = depth_bit(24);

// --- Operation codes of bmprocess -----------------------------------------

struct OperationLabel {
    int code;
    const char *name; // short name, e.g. "rotate"
    const char *what; // one line of what it does
    DepthSet depths;  // depths it changes; others are written as read
    int result_bits;  // depth of its result; 0: the input's
};
// The codes with their own row (0-3, 100-108, 200, 201), in table order.
int operation_label_count();
const OperationLabel &operation_label(int index);
// The code that runs effect 0..23 (effects are codes 4 to 27).
int operation_code_of_effect(int effect);
// True for a code with a row or one that runs an effect.
bool operation_code_known(int code);
// True when code `code` changes a picture of `bits` bits.
bool operation_takes(int code, int bits);

// --- The other file-to-file functions --------------------------------------

enum class FileOperation { adjust, resize, rotate_angle, crop, sharpen, remap, insert, merge };
// True when the function changes a picture of `bits` bits. For crop, `x` is
// the left column: 1-bit pictures are cropped from the byte holding it, so
// they are taken only when the column starts a byte.
bool file_operation_takes(FileOperation op, int bits, int x = 0);

// --- Save formats ---------------------------------------------------------

struct SaveFormatLabel {
    int code;                // 1..25
    const char *name;        // short name, e.g. "tiff-lzw"
    const char *description; // the save-format list's text
    const char *pattern;     // e.g. "*.tif"
    const char *extension;   // forced onto the name, e.g. ".tif"
    bool written;            // a file is produced (only Windows Bitmap)
};
inline constexpr int save_format_label_count = 25;
// Row of save code 1..25; false for any other code.
bool save_format_label(int code, SaveFormatLabel *label);

// --- Identification and files ---------------------------------------------

// Name of a format code from Pic_Valid ("Compuserve Gif", "not recognised").
const char *format_label(int code);

// Row `index` of the extension patterns Pic_ExtValid tries, in order; false
// past the last row. `needs` is the support library the row needs, or null.
struct ExtensionLabel {
    const char *pattern; // ".bmp", ".?af"
    int code;
    const char *needs;
};
bool extension_label(int index, ExtensionLabel *label);

// What a read leaves in `variant`, by source (the value is a save-list
// position: save code - 1).
struct VariantLabel {
    int variant;
    const char *source;
};
int variant_label_count();
VariantLabel variant_label(int index);

// BmpFacts and bmp_file_facts() come from bmp_facts.h.

// Bytes of the packed DIB LoadAsDIB returned for `pic` (header, colour table,
// padded rows; the spare bytes after them are not counted); -1 when the
// record describes no picture LoadAsDIB packs.
int64_t dib_bytes(const PicRecord *pic);

// Widens the record's picture to 24 bits through its palette (1, 4 and 8
// bits; a 24-bit picture stays). Not ok, with the reason, when it cannot.
PicResult widen_to_rgb24(PicRecord *pic);
// Writes the record as a BMP file of exactly the name `name` (as save code
// 1 of Pic_Write writes it, without forcing an extension onto the name).
PicResult save_bmp_file(const char *name, PicRecord *pic);

// --- Steps on a picture held in memory ------------------------------------
// The whole way of the file-to-file functions, taken apart so that several
// steps share one read and one write: read_bmp_record reads as they read,
// run_record_step changes the record as the function of `step` does between
// its read and its write, write_bmp_record writes as they write, and
// release_record gives back what the record holds. The same bytes result as
// from the functions called one after another through files.
enum class RecordStep { operation, adjust, resize, rotate_angle, crop, sharpen, remap, insert };
struct RecordStepArgs {
    int code = 0;        // operation: the bmprocess code
    int values[5] = {};  // adjust: red, green, blue, all, contrast; resize: w, h;
                         // rotate_angle: degrees; crop: x, y, w, h; insert: x, y
    double amount = 0.0; // sharpen (negative: blur)
    // remap: the picture whose palette is used; insert: the picture drawn.
    // Both from read_second_record.
    const PicRecord *second = nullptr;
};
PicResult read_bmp_record(const char *name, PicRecord *pic);
// Reads the second picture of a remap or insert step from `name` into the
// empty record `second` as bmpremap and bmpinsert read theirs (within the
// pixel-byte limit): remap keeps only the palette, insert the pixels at 24
// bits. Steps only read it, so one record may serve the steps of many
// pictures on many threads at once. Given back with release_record.
PicResult read_second_record(const char *name, RecordStep step, PicRecord *second);
PicResult run_record_step(PicRecord *pic, RecordStep step, const RecordStepArgs &args);
PicResult write_bmp_record(const char *name, PicRecord *pic);
void release_record(PicRecord *pic);
