/*
 * Makes pictures, temporary folders and byte buffers for the suites, and records what a call did
 * to them. A test typically fills a record with make_picture, takes a snapshot, makes its call and
 * compares with unchanged. Progress reports gather in one list shared by the whole process, so it
 * must be cleared between watched calls.
 */
#include "support/test_support.h"

#include "core/alloc.h"
#include "core/record.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tt {

Pic::~Pic() { pic_release(&rec); }

int64_t row_bytes(const PicRecord *pic) { return pic_row_bytes(pic->bits, pic->width); }

Bytes flat_pixels(int width, int height, int r, int g, int b) {
    Bytes px;
    for (int i = 0; i < width * height; ++i) {
        px.push_back(static_cast<uint8_t>(r));
        px.push_back(static_cast<uint8_t>(g));
        px.push_back(static_cast<uint8_t>(b));
    }
    return px;
}

// The old contents are released first, so the record must be zeroed or hold a valid picture, not
// uninitialised memory.
void make_picture(PicRecord *pic, int width, int height, int bits, const Bytes &pixels) {
    pic_release(pic);
    pic->width = width;
    pic->height = height;
    pic->bits = bits;
    pic->colours = (bits >= 1 && bits <= 8) ? (1 << bits) : 0;
    for (int i = 0; i < 256; ++i) {
        pic->palette[i][0] = static_cast<unsigned char>(i);
        pic->palette[i][1] = static_cast<unsigned char>(255 - i);
        pic->palette[i][2] = static_cast<unsigned char>((i * 7) & 255);
    }
    const int64_t row = pic_row_bytes(bits, width);
    const size_t size = static_cast<size_t>(row * height);
    // The extra byte keeps the request above zero even for an empty picture; it is not part of the
    // pixels.
    pic->pixels = static_cast<unsigned char *>(pic_alloc(size + 1));
    for (size_t i = 0; i < size; ++i) {
        if (!pixels.empty()) {
            // at() throws when `pixels` is too short; surplus bytes are ignored.
            pic->pixels[i] = pixels.at(i);
        } else {
            // Byte 10 gets 381, stored as 125. In a 4-bit picture it becomes 13, as each index
            // must stay below 16.
            unsigned v = static_cast<unsigned>(i * 37 + 11);
            if (bits == 4) v &= 15;
            pic->pixels[i] = static_cast<unsigned char>(v);
        }
    }
}

Bytes pixel_bytes(const PicRecord *pic) {
    if (pic->pixels == nullptr) return {};
    const size_t size = static_cast<size_t>(row_bytes(pic) * pic->height);
    return Bytes(pic->pixels, pic->pixels + size);
}

// The record copy shares its pointers with the original and never releases them; the pixel bytes
// are a separate copy, so later writes to the buffer show up.
Snapshot snapshot(const PicRecord *pic) {
    Snapshot s;
    s.rec = *pic;
    s.pixels = pixel_bytes(pic);
    return s;
}

// Pointers are compared by address, so a new buffer with equal contents counts as a change. The
// pixels are read after the records match, when size and pointer are known to be the old ones.
bool unchanged(const PicRecord *pic, const Snapshot &before) {
    return std::memcmp(pic, &before.rec, sizeof(PicRecord)) == 0 &&
           pixel_bytes(pic) == before.pixels;
}

// The process id separates test programs running at once, the counter folders within one. Removing
// the path first clears leftovers of an earlier process with the same id.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    path = base / ("tivra-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void put16(Bytes &b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Writing at b.size() appends, which the fixtures rely on; a gap before `at` is filled with zeros.
// 0x01020304 is stored as 4, 3, 2, 1.
void put32(Bytes &b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

Calls &progress_calls() {
    static Calls calls;
    return calls;
}

void record_progress(int done, int total) { progress_calls().emplace_back(done, total); }

// Both ends are included, and `first` above `last` gives an empty list.
Calls rows(int first, int last, int total) {
    Calls calls;
    for (int row = first; row <= last; ++row)
        calls.emplace_back(row, total);
    return calls;
}

std::string show(const Calls &calls) {
    std::string text;
    for (const auto &[done, total] : calls)
        text += "(" + std::to_string(done) + "," + std::to_string(total) + ")";
    return text;
}

// TIVRA_TEST_DATA is a macro that the build must define as the data folder.
std::string data_path(const std::string &relative) {
    return std::string(TIVRA_TEST_DATA) + "/" + relative;
}

} // namespace tt
