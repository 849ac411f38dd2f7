// Helpers for the exported-operation suites: BMP fixtures on disk, a GIF
// stand-in, folder listings, scoped environment settings.
#pragma once

#include "support/test_support.h"

#include <optional>
#include <string>
#include <vector>

namespace apitest {

// Writes a made picture (tt::make_picture) as a BMP file; false on failure.
bool save_bmp(const std::string &path, int width, int height, int bits,
              const tt::Bytes &pixels = {});
// Writes the record's picture as a BMP file.
bool save_record(const std::string &path, PicRecord *pic);
// Reads a BMP file into `pic` (released first); false when it does not read.
bool load_bmp(const std::string &path, PicRecord *pic);
// A small file that identifies as GIF.
void write_gif(const std::string &path);
// Names of the entries in a folder, sorted.
std::vector<std::string> entries(const std::string &dir);
bool exists(const std::string &path);

// Sets an environment variable for the life of the object (unset: nullopt).
struct EnvSetting {
    std::string name;
    std::optional<std::string> old;
    EnvSetting(const std::string &name, const std::optional<std::string> &value);
    ~EnvSetting();
};

// Points TEMP (which wins over TMP and TMPDIR) at a folder of its own.
struct TempEnv {
    tt::TempDir dir;
    EnvSetting temp{"TEMP", dir.path.string()};
};

} // namespace apitest
