/*
 * Builds small BMP inputs in a work folder, redirects environment variables for a scope, and
 * judges what a call left behind: stray files, incomplete output, owned pointers or leaked blocks.
 * make_inputs and strays share one name table, so an input saved under a name outside it would be
 * reported as a stray and deleted by reset_folders. Byte-level fixtures are assembled field by
 * field, with sizes and offsets filled in once the parts before them are in place.
 */
#include "support/robust.h"

#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#define ROBUST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call inside a
// combined condition.
#define ROBUST_LSAN 1
#endif
#endif
#if defined(ROBUST_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace rt {

namespace {

// make_inputs picks these by index, so the order must match its assignments.
const char *const input_names[] = {"in24.bmp", "in8.bmp", "in4.bmp", "palette256.bmp",
                                   "overlay24.bmp"};

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Blackening touches pixels 0, 3, 6 and so on, and steps 3 bytes a pixel, so it suits 24-bit
// pictures alone. A failed ASSERT_EQ returns from this function but not from make_inputs, which
// goes on with the next file.
void save(const std::string &path, int width, int height, int bits, bool black_pixels = false) {
    tt::Pic pic;
    tt::make_picture(pic.get(), width, height, bits);
    if (black_pixels)
        for (int i = 0; i < width * height; i += 3)
            std::memset(pic->pixels + 3 * i, 0, 3);
    ASSERT_EQ(bmp_save(path.c_str(), pic.get()), PicStatus::ok) << path;
}

} // namespace

// Both folders are members and so exist before this body runs. The old value is copied to a string
// because setenv may invalidate the pointer from getenv.
Folders::Folders() {
    if (const char *t = std::getenv("TEMP")) old_temp = t;
    setenv("TEMP", temp.path.string().c_str(), 1);
}

// This body runs before the members are destroyed, so TEMP stops pointing at the folder before it
// is removed.
Folders::~Folders() {
    if (old_temp)
        setenv("TEMP", old_temp->c_str(), 1);
    else
        unsetenv("TEMP");
}

Inputs make_inputs(const Folders &folders) {
    Inputs in;
    in.rgb24 = folders.work.file(input_names[0]);
    in.pal8 = folders.work.file(input_names[1]);
    in.pal4 = folders.work.file(input_names[2]);
    in.palette256 = folders.work.file(input_names[3]);
    in.overlay24 = folders.work.file(input_names[4]);
    in.out = folders.work.file("out.bmp");
    save(in.rgb24, 11, 7, 24);
    save(in.pal8, 11, 7, 8);
    save(in.pal4, 9, 5, 4);
    save(in.palette256, 4, 4, 8);
    save(in.overlay24, 5, 4, 24, true);
    return in;
}

// strays leaves `out` off its list, hence the separate removal; removing a file that does not
// exist is no error.
void reset_folders(const Folders &folders, const std::string &out) {
    for (const std::string &p : strays(folders, out))
        fs::remove(p);
    fs::remove(out);
}

std::vector<std::string> strays(const Folders &folders, const std::string &out) {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folders.work.path)) {
        const std::string name = entry.path().filename().string();
        // The output is matched by its full path text, so `out` must be spelled as work.file()
        // gives it; inputs are matched by bare name.
        bool known = entry.path().string() == out;
        for (const char *input : input_names)
            known = known || name == input;
        if (!known) found.push_back(entry.path().string());
    }
    for (const auto &entry : fs::directory_iterator(folders.temp.path))
        found.push_back(entry.path().string());
    return found;
}

const Bytes &old_output_bytes() {
    static const Bytes bytes = {'a', 'n', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', '\n'};
    return bytes;
}

std::optional<Bytes> read_if_exists(const std::string &path) {
    if (!fs::exists(path)) return std::nullopt;
    return tt::read_file(path);
}

void write_bytes(const std::string &path, const Bytes &bytes) { tt::write_file(path, bytes); }

bool complete_bmp(const Bytes &file) {
    // 54 bytes are the 14-byte file header and a 40-byte info header, which covers the fields read
    // below.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
    const int64_t offset = le32(&file[10]);
    const int64_t width = int32_t(le32(&file[18]));
    const int64_t height = int32_t(le32(&file[22]));
    const int bits = file[28] | file[29] << 8;
    if (width <= 0 || height == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    // Rows are rounded up to 4 bytes: 11 pixels of 24 bits are 264 bits, (264 + 31) / 32 = 9
    // words, 36 bytes. The compression field is not consulted, so the size asked for is that of
    // uncompressed rows.
    const int64_t stride = (width * bits + 31) / 32 * 4;
    // A negative height means rows stored top down. Widening to 64 bits beforehand keeps the
    // negation from overflowing for the lowest 32-bit value.
    const int64_t rows = height < 0 ? -height : height;
    if (int64_t(file.size()) < offset + stride * rows) return false;
    FILE *in = fmemopen(const_cast<uint8_t *>(file.data()), file.size(), "rb");
    if (in == nullptr) return false;
    PicRecord pic{};
    const bool decoded = bmp_read(in, &pic).ok();
    std::fclose(in);
    // Released whether or not decoding succeeded, since the result is needed just as a yes or no.
    pic_release(&pic);
    return decoded;
}

// The two kinds are told apart by their first bytes: "BM" opens a file image, while a 40-byte info
// header opens with 40. Without the 14-byte file header, width, height and depth sit at 4, 8 and
// 14 instead of 18, 22 and 28. The height must be positive here.
Bytes block_bytes(const void *block, const PicRecord *pic) {
    const auto *b = static_cast<const uint8_t *>(block);
    if (b[0] == 'B' && b[1] == 'M') return Bytes(b, b + pic->variant);
    const int64_t width = int32_t(le32(b + 4));
    const int64_t height = int32_t(le32(b + 8));
    const int bits = b[14] | b[15] << 8;
    const int64_t stride = (width * bits + 31) / 32 * 4;
    return Bytes(b, b + 40 + 4 * pic->colours + stride * height);
}

bool owns_nothing(const PicRecord *pic) {
    return pic->pixels == nullptr && pic->in_file == nullptr && pic->out_file == nullptr;
}

bool leak_checking() {
#if defined(ROBUST_LSAN)
    return true;
#else
    return false;
#endif
}

bool leaks_now() {
#if defined(ROBUST_LSAN)
    // The recoverable check reports and returns, so a test can call it repeatedly.
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

} // namespace rt

namespace rt {

Bytes bmp_file(int width, int height, int bits, uint32_t compression, const Bytes &data,
               const std::vector<uint32_t> &masks) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    tt::put32(b, 14, 40);
    tt::put32(b, 18, uint32_t(width));
    tt::put32(b, 22, uint32_t(height));
    tt::put16(b, 26, 1);
    tt::put16(b, 28, uint32_t(bits));
    tt::put32(b, 30, compression);
    for (uint32_t m : masks)
        tt::put32(b, b.size(), m);
    // Entry i is stored as i, 2i, 3i modulo 256, then 0: entry 100 gives 100, 200, 44, 0.
    const int entries = bits <= 8 ? 1 << bits : 0;
    for (int i = 0; i < entries; ++i)
        for (int c = 0; c < 4; ++c)
            b.push_back(uint8_t(c == 3 ? 0 : i * (c + 1)));
    // Taken after masks and palette are appended: an 8-bit file without masks has its data at 54 +
    // 256 * 4 = 1078.
    tt::put32(b, 10, uint32_t(b.size()));
    b.insert(b.end(), data.begin(), data.end());
    tt::put32(b, 2, uint32_t(b.size()));
    return b;
}

// The pattern runs through the padding too. For 9 x 5 at 4 bits, a row is (36 + 31) / 32 * 4 = 8
// bytes, 40 in all. The height must not be negative, even for top-down files.
Bytes stored_rows(int width, int height, int bits) {
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    Bytes rows(stride * size_t(height));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 13 + 5);
    return rows;
}

// An empty `old` records that the variable was unset, so the destructor unsets it again instead of
// leaving an empty value. Nested guards must end in reverse order.
PixelLimit::PixelLimit(const char *value) {
    if (const char *t = std::getenv("TIVRA_MAX_PIXEL_BYTES")) old = t;
    if (value != nullptr)
        setenv("TIVRA_MAX_PIXEL_BYTES", value, 1);
    else
        unsetenv("TIVRA_MAX_PIXEL_BYTES");
}

PixelLimit::~PixelLimit() {
    if (old)
        setenv("TIVRA_MAX_PIXEL_BYTES", old->c_str(), 1);
    else
        unsetenv("TIVRA_MAX_PIXEL_BYTES");
}

} // namespace rt
