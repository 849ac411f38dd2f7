// The subcommands: each maps onto the library's exported functions.
#pragma once

#include "batch.h"

#include "api/tool_api.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

// A command line that cannot work: printed as one line, exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Files and batch options shared by every command that writes pictures:
// `IN OUT`, or `-o DIR IN...` (outputs keep their names).
struct FileArgs {
    std::string command; // the subcommand's name, for messages
    std::vector<std::string> files;
    std::string out_dir;
    unsigned threads = 0;
    bool quiet = false;
    bool verbose = false;
    bool allow_short = false; // write files that end early, missing rows black
    bool operator==(const FileArgs &) const = default;
};

// What the library will find in an input file.
struct InputInfo {
    bool opened = false; // the file could be opened for reading
    int format = 0;      // identified format code
    BmpFacts facts;      // the headers, when format is Windows Bitmap
};
// Empty when the file can be opened and its BMP headers are read; else the reason.
std::string inspect_input(const std::string &name, InputInfo *info);

// Builds the jobs; `output_name` may change each output's final name
// (e.g. a forced extension). Throws UsageError.
std::vector<Job> make_jobs(const FileArgs &args,
                           std::string (*output_name)(const std::string &) = nullptr,
                           bool writes_bmp = true);
BatchSettings batch_settings(const FileArgs &args);

struct ConvertArgs {
    bool grey = false, mono = false, dither = false, quantise = false, rgb24 = false;
    bool invert = false, flip = false, swap_rb = false, blank = false;
    bool operator==(const ConvertArgs &) const = default;
};
struct CopyArgs {
    bool grey = false, dither = false, alpha = false;
    bool operator==(const CopyArgs &) const = default;
};
struct ResizeArgs {
    int width = 0, height = 0;
    double scale = 0;
    bool operator==(const ResizeArgs &) const = default;
};
struct CropArgs {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CropArgs &) const = default;
};
struct RotateArgs {
    bool quarter = false;
    int degrees = -1;
    bool operator==(const RotateArgs &) const = default;
};
struct AdjustArgs {
    int red = 0, green = 0, blue = 0, brightness = 0, contrast = 0;
    bool operator==(const AdjustArgs &) const = default;
};
struct OverlayArgs {
    std::string second; // palette, overlay or merge file
    int x = 0, y = 0;
    bool operator==(const OverlayArgs &) const = default;
};

int command_info(const std::vector<std::string> &files, bool json, bool headers_only);
int command_formats(bool json);
int command_copy(const FileArgs &files, const CopyArgs &args);
int command_convert(const FileArgs &files, const ConvertArgs &args);
int command_save(const FileArgs &files, const std::string &format);
int command_resize(const FileArgs &files, const ResizeArgs &args);
int command_crop(const FileArgs &files, const CropArgs &args);
int command_rotate(const FileArgs &files, const RotateArgs &args);
int command_adjust(const FileArgs &files, const AdjustArgs &args);
int command_sharpen(const FileArgs &files, double amount); // negative: blur
int command_effect(const FileArgs &files, const std::string &effect);
int command_remap(const FileArgs &files, const OverlayArgs &args);
int command_insert(const FileArgs &files, const OverlayArgs &args);
int command_merge(const FileArgs &files, const OverlayArgs &args);
int command_process(FileArgs files, std::string code);
int command_dib(const FileArgs &files, bool file_image);
// Several steps on each picture in memory: one read, one write. Each step is
// a command and its options (`resize --scale 50`), without files.
int command_chain(const FileArgs &files, const std::vector<std::vector<std::string>> &steps);

// "tivra 1.0.0 ..." for --version.
std::string version_text();

} // namespace tool
