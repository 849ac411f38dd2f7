/*
 * Writes fixtures and reads them back through the library's own BMP calls, cutting their status
 * down to a bool. The folder helpers take an error code, so a folder that is missing reads as
 * empty rather than throwing. EnvSetting saves the old value before it sets the new one, and its
 * destructor puts that back.
 */
#include "support/api.h"

#include "bmp/bmp.h"
#include "core/record.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace apitest {

bool save_bmp(const std::string &path, int width, int height, int bits, const tt::Bytes &pixels) {
    tt::Pic pic;
    tt::make_picture(pic.get(), width, height, bits, pixels);
    return save_record(path, pic.get());
}

bool save_record(const std::string &path, PicRecord *pic) {
    return bmp_save(path.c_str(), pic).ok();
}

bool load_bmp(const std::string &path, PicRecord *pic) {
    pic_release(pic);
    return bmp_load(path.c_str(), pic).ok();
}

void write_gif(const std::string &path) {
    const char header[] = "GIF89a\x02\x00\x02\x00\x80";
    tt::Bytes bytes(64, 0);
    // The - 1 leaves out the literal's closing zero: 11 bytes are copied and the other 53 stay
    // zero.
    std::copy(header, header + sizeof header - 1, bytes.begin());
    tt::write_file(path, bytes);
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string &path) {
    std::error_code ignored;
    // The link itself is examined, not its target, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

namespace {
void set_env(const std::string &name, const std::optional<std::string> &value) {
#if defined(_WIN32)
    // An empty value removes the variable here, so unset and empty come out the same.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}
} // namespace

EnvSetting::EnvSetting(const std::string &n, const std::optional<std::string> &value) : name(n) {
    if (const char *current = std::getenv(name.c_str())) old = current;
    set_env(name, value);
}

EnvSetting::~EnvSetting() { set_env(name, old); }

} // namespace apitest
