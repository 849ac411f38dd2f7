// BMP file images in global memory (LoadAsBitmap) and the temporary names
// it goes through.
#include "api/api.h"

#include "core/budget.h"
#include "core/export_guard.h"
#include "core/fileio.h"
#include "core/record.h"
#include "core/status.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char temp_prefix[] = "~qx_";
constexpr int temp_limit = 255;
constexpr long bitmap_spare_bytes = 1024;
// File header, information header and the largest palette of a written BMP.
constexpr int64_t bitmap_frame_bytes = 14 + 40 + 4 * 256;
// Enough attempts that only a directory we cannot write to, or one filled
// with our names, makes LoadAsBitmap give up.
constexpr int temp_attempts = 64;

// The number in a temporary name, 0 to 32767 (four hex digits).
unsigned temp_draw() { return static_cast<unsigned>(platform_random_draw() >> 49); }

// The temporary file of one LoadAsBitmap call, open while the call runs.
// Where the system allows it the file never has a name (a killed process
// leaves nothing) and `open_name` is one that opens it again; otherwise it
// is made under its name and removed on every way out.
struct TempFile {
    char name[260] = {};
    std::string open_name; // the unnamed file's, when there is one
    FILE *stream = nullptr;
    bool made = false; // a named file was created
    ~TempFile() {
        if (stream != nullptr) std::fclose(stream);
        if (!made) return;
        const PicInterruptHold hold;
        std::remove(name);
        pic_forget_temp(name);
    }
    const char *path() const { return open_name.empty() ? name : open_name.c_str(); }
};

// Creates `name` exclusively (never an existing file, never through a link
// someone planted under that name), recorded for a program's interrupt
// clean-up before a signal can find it unrecorded.
bool temp_create(TempFile *file) {
    const PicInterruptHold hold;
    FILE *stream = platform_create_exclusive(file->name);
    if (stream == nullptr) return false;
    std::fclose(stream);
    file->made = true;
    pic_record_temp(file->name);
    return true;
}

// A fresh temporary file in the temporary folder. Its name follows the
// pattern (the prefix and four hexadecimal digits); when every name of the
// pattern that was tried is taken, the four digits become eight random
// letters and digits.
PicResult temp_reserve(TempFile *file) {
    const int length = temp_name(file->name, temp_prefix, temp_limit);
    if (length == 0) return PicStatus::create_failed;
    std::memcpy(file->name + length, ".bmp", 5);
    const std::string folder(file->name, static_cast<size_t>(length) - 8);
    file->stream = platform_unnamed_temp(folder.c_str(), &file->open_name);
    if (file->stream != nullptr) return PicStatus::ok;
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        if (attempt > 0) {
            if (temp_name(file->name, temp_prefix, temp_limit) != length)
                return PicStatus::create_failed;
            std::memcpy(file->name + length, ".bmp", 5);
        }
        if (temp_create(file)) return PicStatus::ok;
        if (errno != EEXIST) return PicStatus::create_failed;
    }
    const std::string random = folder + temp_prefix + platform_random_text() + ".bmp";
    if (random.size() >= static_cast<size_t>(temp_limit)) return PicStatus::create_failed;
    std::memcpy(file->name, random.c_str(), random.size() + 1);
    return temp_create(file) ? PicStatus::ok : PicStatus::create_failed;
}

PicResult load_as_bitmap(const char *name, PicRecord *pic, void *&result) {
    if (name == nullptr || pic == nullptr) return PicStatus::bad_argument;
    TempFile file;
    if (PicResult s = temp_reserve(&file); !s.ok()) return s;
    int written = 0;
    const PicResult converted = anyto_bmp(name, file.path(), pic, 0, 0, anyto_plain, &written);
    if (written != 1) return converted;

    FILE *in = file.stream;
    file.stream = nullptr;
    if (in == nullptr) in = std::fopen(file.name, "rb");
    if (in == nullptr) return PicStatus::open_failed;
    long length = -1;
    if (std::fseek(in, 0, SEEK_END) == 0) length = std::ftell(in);
    if (length <= 0 || length > INT_MAX - bitmap_spare_bytes || std::fseek(in, 0, SEEK_SET) != 0) {
        std::fclose(in);
        return pic_too_large();
    }
    pic->variant = static_cast<int>(length); // also when the block cannot be had
    const size_t bytes = static_cast<size_t>(length);
    // The file image is held until the call ends; its headers and palette
    // (at most bitmap_frame_bytes) and the spare bytes are not counted.
    const int64_t held = std::max<int64_t>(0, length - bitmap_frame_bytes);
    if (PicResult s = pic_budget_reserve(held); !s.ok()) {
        std::fclose(in);
        return s;
    }
    auto *block = static_cast<unsigned char *>(platform_global_alloc(bytes + bitmap_spare_bytes));
    if (block == nullptr) {
        std::fclose(in);
        return PicStatus::out_of_memory;
    }
    const size_t got = std::fread(block, 1, bytes, in);
    std::fclose(in);
    if (got != bytes) {
        platform_global_free(block);
        return PicStatus::open_failed;
    }
    std::memset(block + bytes, 0, static_cast<size_t>(bitmap_spare_bytes));
    result = block;
    return converted;
}

} // namespace

void temp_dir(char *buffer) { platform_temp_dir(buffer, 256); }

int temp_name(char *buffer, const char *prefix, int limit) {
    char dir[256];
    temp_dir(dir);
    const unsigned number = temp_draw();
    if (limit <= 0) return 0;
    buffer[0] = '\0';
    // The folder's name does not fit: no other folder is ever used.
    if (dir[0] == '\0') return 0;
    const size_t need = std::strlen(dir) + std::strlen(prefix) + 8;
    if (need >= static_cast<size_t>(limit)) return 0;
    const int written =
        std::snprintf(buffer, static_cast<size_t>(limit), "%s%s%04X", dir, prefix, number);
    return written < 0 || written >= limit ? 0 : written;
}

void *LoadAsBitmap(const char *name, PicRecord *pic) noexcept {
    return pic_export<void *>([&](void *&block) { return load_as_bitmap(name, pic, block); },
                              [&]() -> void * {
                                  if (pic != nullptr) pic_release(pic);
                                  return nullptr;
                              });
}
