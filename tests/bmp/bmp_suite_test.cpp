// The BMP Suite: every g/ file decodes exactly to its reference picture;
// every b/ file is refused or decoded without touching memory it must not;
// every q/ file is read (to its ref-q/ picture where there is one) or
// refused for its named reason, and no cut copy of it reads out of bounds.
#include "bmp/bmp.h"
#include "core/status.h"
#include "support/bmp_fixture.h"
#include "support/test_support.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

std::vector<std::string> suite_files(const std::string &folder) {
    std::vector<std::string> names;
    const std::filesystem::path dir = tt::data_path("bmpsuite/" + folder);
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".bmp") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string case_name(const testing::TestParamInfo<std::string> &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

struct Ppm {
    int width = 0, height = 0;
    tt::Bytes rgb;
};

// Binary PPM (P6, maxval 255) or, with `channels` 1, PGM (P5): header
// fields separated by white space or comments, then one white-space byte
// and the samples.
bool read_ppm(const std::string &path, Ppm *ppm, int channels = 3) {
    const tt::Bytes bytes = tt::read_file(path);
    size_t pos = 0;
    auto skip_space = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else if (std::isspace(bytes[pos]))
                ++pos;
            else
                break;
        }
    };
    auto number = [&] {
        skip_space();
        long v = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos]))
            v = v * 10 + (bytes[pos++] - '0');
        return v;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != (channels == 3 ? '6' : '5'))
        return false;
    pos = 2;
    ppm->width = int(number());
    ppm->height = int(number());
    if (number() != 255) return false;
    ++pos;
    const size_t size = size_t(ppm->width) * size_t(ppm->height) * size_t(channels);
    if (bytes.size() < pos + size) return false;
    ppm->rgb.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + size));
    return true;
}

// The record's picture as R, G, B samples, top row first.
tt::Bytes as_rgb(const PicRecord *pic) {
    tt::Bytes rgb;
    const size_t w = size_t(pic->width);
    for (size_t y = 0; y < size_t(pic->height); ++y) {
        for (size_t x = 0; x < w; ++x) {
            if (pic->bits == 24) {
                const unsigned char *p = pic->pixels + (y * w + x) * 3;
                rgb.insert(rgb.end(), p, p + 3);
                continue;
            }
            unsigned index = 0;
            if (pic->bits == 1)
                index = (pic->pixels[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
            else
                index = pic->pixels[y * w + x];
            rgb.insert(rgb.end(), pic->palette[index], pic->palette[index] + 3);
        }
    }
    return rgb;
}

// The suite draws pal4rle.bmp as the same picture as pal4.bmp (as it does
// pal8rle.bmp and pal8.bmp). ref/pal4rle.ppm differs from ref/pal4.ppm in
// 5051 pixels, from the first odd-length RLE4 literal run on: it was made by
// a decoder that misreads those runs. pal4rle is held to pal4's reference.
struct ReferenceOverride {
    const char *file;
    const char *reference;
};
constexpr ReferenceOverride reference_overrides[] = {{"pal4rle", "pal4"}};

std::string reference_of(const std::string &name) {
    for (const ReferenceOverride &o : reference_overrides)
        if (name == o.file) return o.reference;
    return name;
}

// q/ files the reader refuses, with the reason. Every other q/ file is read.
struct QuestionableRefusal {
    const char *file;
    PicStatus status;
};
constexpr QuestionableRefusal questionable_refusals[] = {
    {"pal1huffmsb", PicStatus::bad_compression}, // OS/2 Huffman 1D coding
    {"rgb24jpeg", PicStatus::bad_depth},         // embedded JPEG: bit count 0
    {"rgb24png", PicStatus::bad_depth},          // embedded PNG: bit count 0
};

// q/ files with an expected picture in ref-q/, and how far a channel may be
// from it. The 64-bit file's reference went through another linear-to-sRGB
// conversion: of the 186 channel values the file uses, one (178 of 8192,
// 40.54 in sRGB) rounds down there and to 41 here; pixels its alpha makes
// fully transparent (0 in rgba64.alpha.pgm) are not compared.
struct QuestionableReference {
    const char *file;
    int tolerance;
    bool alpha_mask;
};
constexpr QuestionableReference questionable_references[] = {
    {"pal2", 0, false},
    {"pal2color", 0, false},
    {"rgb24rle24", 0, false},
    {"rgba64", 1, true},
};

// Sums every pixel byte, so a read outside the buffer shows under the
// sanitizers.
unsigned touch_pixels(const PicRecord *pic) {
    unsigned sum = 0;
    for (uint8_t b : tt::pixel_bytes(pic))
        sum += b;
    return sum;
}

class BmpSuiteGood : public testing::TestWithParam<std::string> {};
class BmpSuiteBad : public testing::TestWithParam<std::string> {};
class BmpSuiteQuestionable : public testing::TestWithParam<std::string> {};

} // namespace

TEST_P(BmpSuiteGood, DecodesToReference) {
    const std::string name = GetParam();
    Ppm want;
    ASSERT_TRUE(read_ppm(tt::data_path("bmpsuite/ref/" + reference_of(name) + ".ppm"), &want))
        << name;
    tt::Pic pic;
    const PicResult read =
        bmp_load(tt::data_path("bmpsuite/g/" + name + ".bmp").c_str(), pic.get());
    ASSERT_EQ(read, PicStatus::ok) << name;
    ASSERT_EQ(pic->width, want.width) << name;
    ASSERT_EQ(pic->height, want.height) << name;
    const tt::Bytes have = as_rgb(pic.get());
    ASSERT_EQ(have.size(), want.rgb.size()) << name;
    for (size_t i = 0; i < have.size(); i += 3) {
        if (std::equal(have.begin() + long(i), have.begin() + long(i + 3),
                       want.rgb.begin() + long(i)))
            continue;
        const size_t px = i / 3;
        FAIL() << name << ": pixel (" << px % size_t(want.width) << ", " << px / size_t(want.width)
               << ") have " << int(have[i]) << " " << int(have[i + 1]) << " " << int(have[i + 2])
               << ", want " << int(want.rgb[i]) << " " << int(want.rgb[i + 1]) << " "
               << int(want.rgb[i + 2]);
    }
}

TEST_P(BmpSuiteBad, RefusedOrDecodedSafely) {
    const std::string name = GetParam();
    tt::Pic pic;
    const PicResult read =
        bmp_load(tt::data_path("bmpsuite/b/" + name + ".bmp").c_str(), pic.get());
    if (!read.ok()) {
        EXPECT_EQ(pic->pixels, nullptr) << name;
        return;
    }
    // Decoded: every byte of the picture is there to read.
    ASSERT_GT(pic->width, 0) << name;
    ASSERT_GT(pic->height, 0) << name;
    const tt::Bytes bytes = tt::pixel_bytes(pic.get());
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    RecordProperty("checksum", int(sum));
}

TEST_P(BmpSuiteQuestionable, ReadToReferenceOrRefusedWithReason) {
    const std::string name = GetParam();
    const std::string path = tt::data_path("bmpsuite/q/" + name + ".bmp");
    tt::Pic pic;
    const PicResult result = bmp_load(path.c_str(), pic.get());
    for (const QuestionableRefusal &r : questionable_refusals) {
        if (name != r.file) continue;
        EXPECT_FALSE(result.ok()) << name;
        EXPECT_EQ(pic->pixels, nullptr) << name;
        EXPECT_EQ(result, r.status) << name;
        return;
    }
    ASSERT_EQ(result, PicStatus::ok) << name;
    ASSERT_GT(pic->width, 0) << name;
    ASSERT_GT(pic->height, 0) << name;
    RecordProperty("checksum", int(touch_pixels(pic.get())));
    for (const QuestionableReference &ref : questionable_references) {
        if (name != ref.file) continue;
        Ppm want;
        ASSERT_TRUE(read_ppm(tt::data_path("bmpsuite/ref-q/" + name + ".ppm"), &want)) << name;
        Ppm alpha;
        if (ref.alpha_mask) {
            const std::string mask = tt::data_path("bmpsuite/ref-q/" + name + ".alpha.pgm");
            ASSERT_TRUE(read_ppm(mask, &alpha, 1)) << name;
        }
        ASSERT_EQ(pic->width, want.width) << name;
        ASSERT_EQ(pic->height, want.height) << name;
        const tt::Bytes have = as_rgb(pic.get());
        ASSERT_EQ(have.size(), want.rgb.size()) << name;
        for (size_t i = 0; i < have.size(); ++i) {
            const size_t px = i / 3;
            if (ref.alpha_mask && alpha.rgb.at(px) == 0) continue;
            if (std::abs(int(have[i]) - int(want.rgb[i])) <= ref.tolerance) continue;
            FAIL() << name << ": pixel (" << px % size_t(want.width) << ", "
                   << px / size_t(want.width) << ") channel " << i % 3 << " have " << int(have[i])
                   << ", want " << int(want.rgb[i]) << " within " << ref.tolerance;
        }
    }
}

TEST_P(BmpSuiteQuestionable, CutCopiesRefusedOrReadInBounds) {
    // The file cut at every length inside its first 256 bytes (headers,
    // palette, first codes) and at a spread of lengths after that.
    const std::string name = GetParam();
    const tt::Bytes whole = tt::read_file(tt::data_path("bmpsuite/q/" + name + ".bmp"));
    for (size_t size = 0; size < whole.size(); size += size < 256 ? 1 : 97) {
        const tt::Bytes cut(whole.begin(), whole.begin() + long(size));
        tt::Pic pic;
        if (!bmpfix::read_bmp(cut, pic.get()).ok()) {
            EXPECT_EQ(pic->pixels, nullptr) << name << " cut to " << size;
            continue;
        }
        ASSERT_GT(pic->width, 0) << name << " cut to " << size;
        touch_pixels(pic.get());
    }
}

TEST(BmpSuite, FoldersArePresent) {
    EXPECT_GE(suite_files("g").size(), 20u);
    EXPECT_GE(suite_files("b").size(), 10u);
    EXPECT_GE(suite_files("q").size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(g, BmpSuiteGood, testing::ValuesIn(suite_files("g")), case_name);
INSTANTIATE_TEST_SUITE_P(b, BmpSuiteBad, testing::ValuesIn(suite_files("b")), case_name);
INSTANTIATE_TEST_SUITE_P(q, BmpSuiteQuestionable, testing::ValuesIn(suite_files("q")), case_name);
