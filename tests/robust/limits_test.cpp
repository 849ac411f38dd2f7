// Untrusted files: the pixel-byte limit on every decoder path, the bad
// files of the BMP Suite through the exports, and every good file cut short
// at every 7th byte. Each input is refused or decoded, never read or written
// outside a buffer (the asan preset turns any such access into a failure).
// Each read is bounded by the file's size and the limit, so no case needs a
// time limit of its own.
#include "support/robust.h"

#include "bmp/bmp.h"
#include "core/alloc.h"
#include "core/record.h"
#include "core/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rt::Bytes;

constexpr uint32_t fourcc(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Readable pictures have a size and one of the in-memory depths.
void expect_sane(const PicRecord &pic, const std::string &what) {
    if (pic.pixels == nullptr) return;
    EXPECT_GT(pic.width, 0) << what;
    EXPECT_GT(pic.height, 0) << what;
    EXPECT_TRUE(pic.bits == 1 || pic.bits == 4 || pic.bits == 8 || pic.bits == 24)
        << what << ": have bits " << pic.bits;
}

struct PathCase {
    const char *name;
    int bits;
    uint32_t compression;
    std::vector<uint32_t> masks;
};

// One file per decoder: plain rows of every depth, bitfields, both
// run-length codings and the three block compressions.
const std::vector<PathCase> &decoder_paths() {
    static const std::vector<PathCase> paths = {
        {"1-bit", 1, 0, {}},
        {"2-bit", 2, 0, {}},
        {"4-bit", 4, 0, {}},
        {"8-bit", 8, 0, {}},
        {"4-bit RLE", 4, 2, {}},
        {"8-bit RLE", 8, 1, {}},
        {"16-bit", 16, 0, {}},
        {"16-bit bitfields", 16, 3, {0xF800, 0x07E0, 0x001F}},
        {"24-bit", 24, 0, {}},
        {"32-bit", 32, 0, {}},
        {"32-bit bitfields", 32, 3, {0xFF000000u, 0x00FF0000, 0x0000FF00}},
        {"64-bit", 64, 0, {}},
        {"DXT1", 16, fourcc("DXT1"), {}},
        {"DXT3", 16, fourcc("DXT3"), {}},
        {"DXT5", 16, fourcc("DXT5"), {}},
    };
    return paths;
}

Bytes path_file(const PathCase &c, int width, int height) {
    return rt::bmp_file(width, height, c.bits, c.compression, rt::stored_rows(width, height, 32),
                        c.masks);
}

TEST(PixelLimit, EveryDecoderRefusesAPictureOverTheLimit) {
    tt::TempDir dir;
    for (const PathCase &c : decoder_paths()) {
        const std::string name = dir.file("limit.bmp");
        tt::write_file(name, path_file(c, 128, 128));
        {
            rt::PixelLimit limit("1024");
            tt::Pic pic;
            EXPECT_EQ(Pic_Read(name.c_str(), pic.get(), 0, 0), 0)
                << c.name << ": read over the limit";
            EXPECT_EQ(pic->pixels, nullptr) << c.name;
            EXPECT_EQ(pic_last_status(), PicStatus::too_large)
                << c.name << ": have " << pic_status_text(pic_last_status());
        }
        rt::PixelLimit none(nullptr);
        tt::Pic pic;
        EXPECT_EQ(Pic_Read(name.c_str(), pic.get(), 0, 0), 1)
            << c.name << ": refused within the limit";
        expect_sane(pic.rec, c.name);
    }
}

// A plain picture is read with the limit set to its own bytes in memory,
// whatever its width: rows padded in the file, and one row wider than any
// staging area, are read with nothing held beside the picture. The pixels
// are those read without a limit.
TEST(PixelLimit, PlainPictureExactlyAtTheLimitReads) {
    tt::TempDir dir;
    const std::string name = dir.file("exact.bmp");
    for (const PathCase &c : decoder_paths()) {
        if (c.compression != 0 && c.compression != 3) continue;
        for (const auto &[width, height] : {std::pair{37, 5}, std::pair{300001, 1}}) {
            const std::string what =
                std::string(c.name) + " " + std::to_string(width) + "x" + std::to_string(height);
            tt::write_file(name, path_file(c, width, height));
            tt::Pic want;
            {
                rt::PixelLimit none(nullptr);
                ASSERT_EQ(Pic_Read(name.c_str(), want.get(), 0, 0), 1) << what;
            }
            const int64_t bytes = pic_row_bytes(want->bits, width) * height;
            rt::PixelLimit exact(std::to_string(bytes).c_str());
            tt::Pic pic;
            EXPECT_EQ(Pic_Read(name.c_str(), pic.get(), 0, 0), 1)
                << what << ": have " << pic_status_text(pic_last_status());
            if (pic->pixels != nullptr) {
                EXPECT_EQ(std::memcmp(pic->pixels, want->pixels, size_t(bytes)), 0) << what;
            }
        }
    }
}

TEST(PixelLimit, SettingAndItsDefault) {
    const struct {
        const char *value;
        int64_t want; // 0: not a byte count
    } cases[] = {
        {nullptr, INT32_MAX},
        {"67108864", 67108864},
        {"1", 1},
        {"64M", 64 << 20},
        {"2G", INT32_MAX},
        {"", 0},
        {"0", 0},
        {"-5", 0},
        {"4294967296", 0},
    };
    for (const auto &c : cases) {
        rt::PixelLimit limit(c.value);
        EXPECT_EQ(pic_max_pixel_bytes(), c.want)
            << "TIVRA_MAX_PIXEL_BYTES=" << (c.value ? c.value : "(unset)");
    }
}

// Each call holds its picture, work areas and further blocks at once, and
// writes a file of padded rows: with the tight limit every single buffer
// fits (the limit used to bound each alone), the call as a whole does not.
TEST(PixelLimit, OneBudgetPerCall) {
    tt::TempDir inputs; // made first: the work folder holds only the output
    rt::Folders folders;
    const std::string pal8 = inputs.file("pal8.bmp");
    const std::string rgb = inputs.file("rgb.bmp");
    const std::string tall = inputs.file("tall.bmp");
    const std::string out = folders.work.file("out.bmp");
    tt::write_file(pal8, rt::bmp_file(100, 100, 8, 0, rt::stored_rows(100, 100, 8)));
    tt::write_file(rgb, rt::bmp_file(60, 60, 24, 0, rt::stored_rows(60, 60, 24)));
    tt::write_file(tall, rt::bmp_file(1, 4000, 1, 0, rt::stored_rows(1, 4000, 1)));

    struct Case {
        const char *name;
        const char *tight;
        const char *enough;
        int refused_output_bits; // 0: no output when refused
        std::function<void()> call;
    };
    const Case cases[] = {
        {"24-bit copy beside the 8-bit picture read", "40000", "41000", 8,
         [&] { bmprocess(pal8.c_str(), out.c_str(), tt::Pic().get(), 1); }},
        {"bmpmerge: second picture beside the first", "15000", "40000", 0,
         [&] { bmpmerge(rgb.c_str(), out.c_str(), tt::Pic().get(), rgb.c_str()); }},
        {"LoadAsDIB: block beside the picture", "15000", "22000", 0,
         [&] {
             tt::Pic pic;
             FreeBitmapMemory(LoadAsDIB(rgb.c_str(), pic.get()));
         }},
        {"anytobmps: 1-bit rows padded to 4 bytes on disk", "8000", "17000", 0,
         [&] { anytobmps(tall.c_str(), out.c_str(), tt::Pic().get(), 0, 0); }},
        {"bmprocess 102: quantiser's work areas beside the widened picture", "40000", "49000", 8,
         [&] { bmprocess(pal8.c_str(), out.c_str(), tt::Pic().get(), 102); }},
        {"bmpremap: remap's lists beside both pictures", "3000000", "3500000", 24,
         [&] { bmpremap(rgb.c_str(), out.c_str(), tt::Pic().get(), pal8.c_str()); }},
        {"Pic_RGB24 beside the caller's picture", "40000", "41000", 0,
         [&] {
             tt::Pic pic;
             tt::make_picture(pic.get(), 100, 100, 8);
             const tt::Snapshot before = tt::snapshot(pic.get());
             Pic_RGB24(pic.get());
             if (pic_last_status() != PicStatus::ok) {
                 EXPECT_TRUE(tt::unchanged(pic.get(), before));
             }
         }},
    };
    for (const Case &c : cases) {
        for (const char *limit : {c.tight, c.enough}) {
            std::remove(out.c_str());
            rt::PixelLimit setting(limit);
            c.call();
            const std::string what = std::string(c.name) + " at " + limit;
            const auto written = rt::read_if_exists(out);
            EXPECT_TRUE(rt::strays(folders, out).empty()) << what;
            if (limit == c.enough) {
                EXPECT_EQ(pic_last_status(), PicStatus::ok)
                    << what << ": have " << pic_last_status_message();
                continue;
            }
            EXPECT_EQ(std::string(pic_last_status_message()),
                      std::string("picture too large for the limit of ") + limit + " bytes")
                << what;
            EXPECT_EQ(written.has_value(), c.refused_output_bits != 0) << what;
            if (written && c.refused_output_bits != 0) {
                EXPECT_TRUE(rt::complete_bmp(*written)) << what;
                EXPECT_EQ((*written)[28], c.refused_output_bits) << what;
            }
        }
    }
}

// Headers and palette are not pixels: a limit of 1 KiB still writes a small
// 256-colour picture (1,078 bytes of headers and palette) every way.
TEST(PixelLimit, HeadersAndPaletteAreNotCounted) {
    tt::TempDir inputs; // made first: the work folder holds only the output
    rt::Folders folders;
    const std::string in = inputs.file("small.bmp");
    const std::string out = folders.work.file("out.bmp");
    tt::write_file(in, rt::bmp_file(16, 16, 8, 0, rt::stored_rows(16, 16, 8)));
    rt::PixelLimit limit("1K");

    EXPECT_EQ(anytobmps(in.c_str(), out.c_str(), tt::Pic().get(), 0, 0), 1)
        << pic_last_status_message();
    EXPECT_EQ(tt::read_file(out).size(), 1078u + 256u);
    std::remove(out.c_str());

    tt::Pic pic;
    tt::make_picture(pic.get(), 16, 16, 8);
    char target[512];
    std::snprintf(target, sizeof target, "%s", out.c_str());
    EXPECT_EQ(Pic_Write(target, pic.get(), 1, 0), 1) << pic_last_status_message();

    tt::Pic bitmap_pic;
    void *bitmap = LoadAsBitmap(in.c_str(), bitmap_pic.get());
    EXPECT_NE(bitmap, nullptr) << pic_last_status_message();
    FreeBitmapMemory(bitmap);
}

// A setting that is not a byte count refuses every read and write, quoted.
TEST(PixelLimit, MalformedSettingRefusesEveryReadAndWrite) {
    tt::TempDir inputs; // made first: the work folder holds only the output
    rt::Folders folders;
    const std::string in = inputs.file("small.bmp");
    const std::string out = folders.work.file("out.bmp");
    tt::write_file(in, rt::bmp_file(16, 16, 8, 0, rt::stored_rows(16, 16, 8)));
    tt::Pic made;
    tt::make_picture(made.get(), 16, 16, 24);

    const struct {
        const char *name;
        std::function<bool()> call; // true when it worked
    } calls[] = {
        {"Pic_Read", [&] { return Pic_Read(in.c_str(), tt::Pic().get(), 0, 0) == 1; }},
        {"Pic_Write",
         [&] {
             char target[512];
             std::snprintf(target, sizeof target, "%s", out.c_str());
             return Pic_Write(target, made.get(), 1, 0) == 1;
         }},
        {"Pic_RGB24 of an 8-bit picture",
         [&] {
             tt::Pic pic;
             tt::make_picture(pic.get(), 4, 4, 8);
             Pic_RGB24(pic.get());
             return pic->bits == 24;
         }},
        {"bmprocess",
         [&] {
             bmprocess(in.c_str(), out.c_str(), tt::Pic().get(), 106);
             return pic_last_status() == PicStatus::ok;
         }},
        {"LoadAsDIB",
         [&] {
             void *block = LoadAsDIB(in.c_str(), tt::Pic().get());
             FreeBitmapMemory(block);
             return block != nullptr;
         }},
    };
    for (const char *value : {"64MB", "1e6", "0", "-1", "0x4000000", "2147483649", ""}) {
        rt::PixelLimit limit(value);
        for (const auto &c : calls) {
            const std::string what = std::string(c.name) + " with '" + value + "'";
            EXPECT_FALSE(c.call()) << what;
            EXPECT_EQ(pic_last_status(), PicStatus::bad_limit) << what;
            EXPECT_EQ(std::string(pic_last_status_message()),
                      std::string("TIVRA_MAX_PIXEL_BYTES is not a byte count: '") + value + "'")
                << what;
            EXPECT_FALSE(rt::read_if_exists(out).has_value()) << what;
            EXPECT_TRUE(rt::strays(folders, out).empty()) << what;
        }
    }
}

// The limit in force when a call starts holds to its end: lowering the
// setting from the progress callback changes nothing until the next call.
TEST(PixelLimit, SettingIsReadOncePerCall) {
    tt::TempDir inputs; // made first: the work folder holds only the output
    rt::Folders folders;
    const std::string in = inputs.file("rgb.bmp");
    const std::string out = folders.work.file("out.bmp");
    tt::write_file(in, rt::bmp_file(60, 60, 24, 0, rt::stored_rows(60, 60, 24)));
    rt::PixelLimit limit("1M");
    tt::Pic pic;
    pic->progress = [](int, int) { setenv("TIVRA_MAX_PIXEL_BYTES", "1", 1); };
    bmprocess(in.c_str(), out.c_str(), pic.get(), 3); // grey reports progress
    EXPECT_EQ(pic_last_status(), PicStatus::ok) << pic_last_status_message();
    ASSERT_TRUE(rt::read_if_exists(out).has_value());
    EXPECT_EQ(tt::read_file(out)[28], 8);
    EXPECT_EQ(Pic_Read(in.c_str(), tt::Pic().get(), 0, 0), 0);
    EXPECT_EQ(pic_last_status(), PicStatus::too_large);
}

// A few hundred bytes announcing a picture of gigabytes: refused from the
// header, before any pixel buffer exists, at the default limit.
TEST(PixelLimit, ShortFileAnnouncingAHugePictureIsRefused) {
    rt::PixelLimit none(nullptr);
    for (const PathCase &c : decoder_paths()) {
        const Bytes bytes =
            rt::bmp_file(200000, 200000, c.bits, c.compression, Bytes(256, 7), c.masks);
        FILE *in = fmemopen(const_cast<uint8_t *>(bytes.data()), bytes.size(), "rb");
        ASSERT_NE(in, nullptr);
        PicRecord pic{};
        const long allocations = pic_alloc_count();
        EXPECT_EQ(bmp_read(in, &pic), PicStatus::too_large) << c.name;
        std::fclose(in);
        EXPECT_EQ(pic.pixels, nullptr) << c.name;
        EXPECT_EQ(pic_alloc_count(), allocations) << c.name << ": allocated before refusing";
        pic_release(&pic);
    }
}

std::vector<std::string> suite_files(const char *folder) {
    std::vector<std::string> files;
    const fs::path dir = tt::data_path(std::string("bmpsuite/") + folder);
    if (!fs::is_directory(dir)) return files;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Every bad file through the reading exports and a file-to-file function.
TEST(BmpSuiteBad, RefusedOrDecodedByEveryReadingExport) {
    const std::vector<std::string> files = suite_files("b");
    if (files.empty()) GTEST_SKIP() << "no bmpsuite/b folder";
    tt::TempDir inputs; // made first: the work folder holds only the output
    rt::Folders folders;
    const std::string out = folders.work.file("out.bmp");
    int decoded = 0;
    for (const std::string &file : files) {
        const std::string what = fs::path(file).filename().string();
        tt::Pic pic;
        const int read = Pic_Read(file.c_str(), pic.get(), 0, 0);
        EXPECT_EQ(read == 1, pic->pixels != nullptr) << what;
        expect_sane(pic.rec, what);
        decoded += read;

        tt::Pic header;
        checkbmp(file.c_str(), header.get());
        EXPECT_EQ(header->pixels, nullptr) << what;

        tt::Pic dib_pic;
        void *dib = LoadAsDIB(file.c_str(), dib_pic.get());
        EXPECT_EQ(dib != nullptr, read == 1) << what;
        FreeBitmapMemory(dib);

        tt::Pic bitmap_pic;
        void *bitmap = LoadAsBitmap(file.c_str(), bitmap_pic.get());
        FreeBitmapMemory(bitmap);

        tt::Pic process_pic;
        bmprocess(file.c_str(), out.c_str(), process_pic.get(), 106);
        EXPECT_EQ(process_pic->pixels, nullptr) << what;
        const auto written = rt::read_if_exists(out);
        EXPECT_TRUE(!written || rt::complete_bmp(*written)) << what << ": partial output";
        EXPECT_TRUE(rt::strays(folders, out).empty()) << what << ": temporary file left";
        std::remove(out.c_str());
    }
    std::printf("bmpsuite b/: %zu files, %d decoded, %zu refused\n", files.size(), decoded,
                files.size() - size_t(decoded));
}

// Each good file cut after every 7th byte, read from memory.
TEST(BmpSuiteGood, EveryTruncationRefusedOrDecoded) {
    const std::vector<std::string> files = suite_files("g");
    if (files.empty()) GTEST_SKIP() << "no bmpsuite/g folder";
    long cuts = 0;
    long decoded = 0;
    for (const std::string &file : files) {
        const Bytes whole = tt::read_file(file);
        const std::string base = fs::path(file).filename().string();
        for (size_t length = 0; length < whole.size(); length += 7) {
            // fmemopen needs at least one byte: the empty file is read as a file below.
            Bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(length));
            part.push_back(0);
            FILE *in = fmemopen(part.data(), length == 0 ? 1 : length, "rb");
            ASSERT_NE(in, nullptr);
            if (length == 0) std::fgetc(in); // at the end already
            PicRecord pic{};
            const bool read = bmp_read(in, &pic).ok();
            std::fclose(in);
            ++cuts;
            EXPECT_EQ(read, pic.pixels != nullptr) << base << " cut at " << length;
            if (read) ++decoded;
            expect_sane(pic, base + " cut at " + std::to_string(length));
            pic_release(&pic);
        }
    }
    std::printf("bmpsuite g/: %zu files, %ld truncations, %ld decoded, %ld refused\n", files.size(),
                cuts, decoded, cuts - decoded);
}

} // namespace
