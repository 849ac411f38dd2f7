// Helpers of the robustness suite: input files, folder checks, BMP
// completeness, global-memory blocks, and the leak check.
#pragma once

#include "support/test_support.h"

#include <optional>
#include <string>
#include <vector>

namespace rt {

using Bytes = tt::Bytes;

// A work folder for inputs and outputs, and a temporary folder that TEMP
// points at while the object lives.
struct Folders {
    tt::TempDir work;
    tt::TempDir temp;
    std::optional<std::string> old_temp;
    Folders();
    ~Folders();
    Folders(const Folders &) = delete;
    Folders &operator=(const Folders &) = delete;
};

// Small BMP inputs in the work folder, and the output name.
struct Inputs {
    std::string rgb24, pal8, pal4, palette256, overlay24, out;
};
Inputs make_inputs(const Folders &folders);

// Empties the temporary folder and removes everything from the work folder
// but the inputs (the output goes too).
void reset_folders(const Folders &folders, const std::string &out);
// Files in the work folder other than the inputs and `out`, and every file
// in the temporary folder.
std::vector<std::string> strays(const Folders &folders, const std::string &out);

// The contents a test puts in an output file that must survive a failed write.
const Bytes &old_output_bytes();
std::optional<Bytes> read_if_exists(const std::string &path);
void write_bytes(const std::string &path, const Bytes &bytes);

// A BMP file holding every byte its headers announce, that the reader decodes.
bool complete_bmp(const Bytes &file);

// Copies a block from LoadAsDIB (size from the header and the record that
// describes the exported picture) or LoadAsBitmap (size in `variant`).
Bytes block_bytes(const void *block, const PicRecord *pic);

bool owns_nothing(const PicRecord *pic);

// Whether LeakSanitizer runs in this build, and whether it finds leaked
// blocks now.
bool leak_checking();
bool leaks_now();

} // namespace rt

namespace rt {

// A minimal BMP: 40-byte header, 2^bits palette entries for bits up to 8,
// `masks` (if any) after the header, then `data` as the pixel data.
Bytes bmp_file(int width, int height, int bits, uint32_t compression, const Bytes &data,
               const std::vector<uint32_t> &masks = {});
// Stored pixel data of the uncompressed layout, every row padded to 4 bytes.
Bytes stored_rows(int width, int height, int bits);

// Sets TIVRA_MAX_PIXEL_BYTES for the life of the object (nullptr: unset).
struct PixelLimit {
    std::optional<std::string> old;
    explicit PixelLimit(const char *value);
    ~PixelLimit();
    PixelLimit(const PixelLimit &) = delete;
    PixelLimit &operator=(const PixelLimit &) = delete;
};

} // namespace rt
