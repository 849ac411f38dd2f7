// Shared helpers for the test suites: pictures made in code, temporary
// folders, file bytes, record snapshots, the progress recorder. Helpers of
// one subsystem's suites sit beside this file, one header each.
#pragma once

#include "core/status.h"
#include "support/posix_compat.h"
#include "tivra1.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A result as a failed assertion shows it: "unsupported header size 41".
inline void PrintTo(const PicResult &result, std::ostream *os) {
    char text[160];
    *os << pic_result_text(result, text, sizeof text);
}
inline void PrintTo(PicStatus status, std::ostream *os) { PrintTo(PicResult(status), os); }

namespace tt {

using Bytes = std::vector<uint8_t>;

// A zeroed record that releases what it owns when it goes out of scope.
struct Pic {
    PicRecord rec{};
    Pic() = default;
    Pic(const Pic &) = delete;
    Pic &operator=(const Pic &) = delete;
    ~Pic();
    PicRecord *operator->() { return &rec; }
    PicRecord *get() { return &rec; }
};

// Fills `pic` with a new picture of the given depth; pixel bytes come from
// `pixels` (row-major, unpadded, top row first) or a pattern when empty.
// Palette pictures get 2^bits colours (1, 4, 8) with a distinct palette.
void make_picture(PicRecord *pic, int width, int height, int bits, const Bytes &pixels = {});
// The R, G, B bytes of a picture of one colour.
Bytes flat_pixels(int width, int height, int r, int g, int b);
// Bytes of the in-memory picture (height x row bytes).
Bytes pixel_bytes(const PicRecord *pic);
int64_t row_bytes(const PicRecord *pic);

// A full copy of a record and its pixel bytes, to check "unchanged".
struct Snapshot {
    PicRecord rec{};
    Bytes pixels;
};
Snapshot snapshot(const PicRecord *pic);
// True when the record fields (pointers included) and the pixel bytes equal the snapshot.
bool unchanged(const PicRecord *pic, const Snapshot &before);

// A new empty folder under the system temporary folder, removed with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return (path / name).string(); }
};

Bytes read_file(const std::string &path);
void write_file(const std::string &path, const Bytes &bytes);

// Little-endian writers for hand-made fixtures.
void put16(Bytes &b, size_t at, uint32_t v);
void put32(Bytes &b, size_t at, uint32_t v);

// The progress recorder: record_progress, set as a record's progress
// callback, appends each (done, total) report to progress_calls(), which a
// test clears before the call it watches.
using Calls = std::vector<std::pair<int, int>>;
Calls &progress_calls();
void record_progress(int done, int total);
// (first, total), (first + 1, total) ... (last, total): one report a row.
Calls rows(int first, int last, int total);
// (0, total) ... (total - 1, total).
inline Calls rows(int total) { return rows(0, total - 1, total); }
// "(0,3)(1,3)(2,3)", for failure messages.
std::string show(const Calls &calls);

// Path of a file in tests/data (e.g. "bmpsuite/g/pal8.bmp").
std::string data_path(const std::string &relative);

} // namespace tt
