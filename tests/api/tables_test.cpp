// The tables the tool reads: each depth an operation claims to take must be
// one the library changes, and each depth it does not claim one the library
// refuses; names are unique so that lookups by name are unambiguous.
#include "api/tool_api.h"
#include "support/api.h"
#include "support/bmp_fixture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Holds the library's label and depth tables against what the library does when it is called. The
// two depth tests share a path: status_after writes a small picture, runs one export on it and
// hands back the library's status, which expect_claim compares with the table's answer. The other
// tests walk tables by index or code, probe just past the ends, and compare extension and variant
// rows with real lookups and BMP reads. Each export gets its own directory and a zeroed record, so
// runs do not depend on their order.
constexpr int all_depths[] = {1, 4, 8, 24};

// Runs a file-to-file export on a fresh picture of `bits` bits and returns the
// status it leaves.
PicStatus status_after(int bits, const std::function<void(const char *, const char *)> &call) {
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp");
    const std::string out = dir.file("out.bmp");
    // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failed
    // save the call still runs. A width of 9 leaves rows that need padding at all four depths: 2,
    // 5, 9 and 27 bytes grow to 4, 8, 12 and 28.
    EXPECT_TRUE(apitest::save_bmp(in, 9, 7, bits));
    call(in.c_str(), out.c_str());
    // The callback returns nothing, so the result comes from the library's last status, read
    // before another library call can replace it.
    return pic_last_status();
}

// An unclaimed depth must fail with unsupported_depth exactly: success, or a failure of another
// kind, counts as a mismatch too.
void expect_claim(const std::string &name, bool claimed, int bits, PicStatus status) {
    if (claimed)
        EXPECT_EQ(status, PicStatus::ok) << name << " on " << bits << "-bit: claimed, refused";
    else
        EXPECT_EQ(status, PicStatus::unsupported_depth)
            << name << " on " << bits << "-bit: not claimed, not refused";
}

TEST(Tables, OperationCodeDepthsAreTheOnesTheLibraryTakes) {
    std::vector<int> codes;
    for (int i = 0; i < operation_label_count(); ++i)
        codes.push_back(operation_label(i).code);
    // Effects are numbered from 0 and need translating to operation codes; a code found in both
    // tables is simply run twice.
    for (int n = 0; n < effect_count; ++n)
        codes.push_back(operation_code_of_effect(n));
    for (const int code : codes) {
        for (const int bits : all_depths) {
            const PicStatus status = status_after(bits, [&](const char *in, const char *out) {
                PicRecord pic{};
                bmprocess(in, out, &pic, code);
            });
            expect_claim("code " + std::to_string(code), operation_takes(code, bits), bits, status);
        }
    }
}

TEST(Tables, FileOperationDepthsAreTheOnesTheLibraryTakes) {
    tt::TempDir dir;
    const std::string second = dir.file("second.bmp");
    // Stays at 8 bits throughout, so only the first picture's depth varies. Fatal, since remap,
    // insert and merge all read this file.
    ASSERT_TRUE(apitest::save_bmp(second, 5, 4, 8));
    using Call = std::function<void(const char *, const char *, PicRecord *)>;
    const struct {
        const char *name;
        FileOperation op;
        Call call;
    } cases[] = {
        {"adjust", FileOperation::adjust,
         [](const char *in, const char *out, PicRecord *p) {
             bmpprocess(in, out, p, 9, 0, 0, 0, 0);
         }},
        {"resize", FileOperation::resize,
         [](const char *in, const char *out, PicRecord *p) { bmpresize(in, out, p, 5, 3); }},
        {"rotate", FileOperation::rotate_angle,
         [](const char *in, const char *out, PicRecord *p) { bmprotate(in, out, p, 15); }},
        {"crop", FileOperation::crop,
         [](const char *in, const char *out, PicRecord *p) { bmpcrop(in, out, p, 0, 1, 8, 3); }},
        {"sharpen", FileOperation::sharpen,
         [](const char *in, const char *out, PicRecord *p) { bmpsharpen(in, out, p, 2.5); }},
        {"remap", FileOperation::remap,
         [&](const char *in, const char *out, PicRecord *p) {
             bmpremap(in, out, p, second.c_str());
         }},
        {"insert", FileOperation::insert,
         [&](const char *in, const char *out, PicRecord *p) {
             // The 5 by 4 overlay placed at 1, 1 ends at 6, 5, inside the 9 by 7 picture.
             bmpinsert(in, out, p, second.c_str(), 1, 1);
         }},
        {"merge", FileOperation::merge,
         [&](const char *in, const char *out, PicRecord *p) {
             bmpmerge(in, out, p, second.c_str());
         }},
    };
    for (const auto &c : cases) {
        for (const int bits : all_depths) {
            const PicStatus status = status_after(bits, [&](const char *in, const char *out) {
                PicRecord pic{};
                c.call(in, out, &pic);
            });
            expect_claim(c.name, file_operation_takes(c.op, bits), bits, status);
        }
    }
}

TEST(Tables, NamesAndCodesAreUnique) {
    std::set<std::string> effects;
    for (int n = 0; n < effect_count; ++n) {
        // Fatal, because the next line dereferences the label.
        ASSERT_NE(effect_label(n), nullptr) << n;
        // The set holds std::string, so duplicates are found by text and not by pointer; insert
        // reports false in second for a repeat.
        EXPECT_TRUE(effects.insert(effect_label(n)->name).second) << effect_label(n)->name;
    }
    EXPECT_EQ(effect_label(effect_count), nullptr);
    EXPECT_EQ(effect_label(-1), nullptr);

    std::set<std::string> saves;
    SaveFormatLabel row;
    // Save codes count from 1 up to and including the count, unlike the effects, so 0 and count +
    // 1 are the nearest codes outside.
    for (int code = 1; code <= save_format_label_count; ++code) {
        ASSERT_TRUE(save_format_label(code, &row)) << code;
        EXPECT_TRUE(saves.insert(row.name).second) << row.name;
    }
    EXPECT_FALSE(save_format_label(0, &row));
    EXPECT_FALSE(save_format_label(save_format_label_count + 1, &row));

    std::set<int> codes;
    for (int i = 0; i < operation_label_count(); ++i)
        EXPECT_TRUE(codes.insert(operation_label(i).code).second) << operation_label(i).code;
}

TEST(Tables, OnlyTheLibrarysCodesAreKnown) {
    // Samples sit on both sides of the range edges: 27 and 28, 99 and 100, 108 and 109, 201 and
    // 202. The int extremes catch range checks that overflow.
    const struct {
        int code;
        bool known;
    } cases[] = {{0, true},   {3, true},    {4, true},   {27, true},       {28, false},
                 {99, false}, {100, true},  {108, true}, {109, false},     {200, true},
                 {201, true}, {202, false}, {-1, false}, {INT_MIN, false}, {INT_MAX, false}};
    for (const auto &c : cases)
        EXPECT_EQ(operation_code_known(c.code), c.known) << "code " << c.code;
}

// The manual prints these two tables: each extension row must be what
// Pic_ExtValid answers, and each variant row what a read of such a file
// leaves.
TEST(Tables, ExtensionRowsAreWhatPicExtValidGives) {
    ExtensionLabel row{};
    int rows = 0;
    // The table gives no count here: the walk ends at the first index that is refused, and rows
    // then holds the length.
    for (; extension_label(rows, &row); ++rows) {
        std::string extension = row.pattern;
        // A question mark stands for one character, so a pattern like "a?c" is looked up as "axc".
        for (char &c : extension)
            if (c == '?') c = 'x';
        // Support libraries are absent here: their rows name no format.
        const int want = row.needs != nullptr ? 0 : row.code;
        EXPECT_EQ(Pic_ExtValid(extension.c_str()), want) << extension;
        EXPECT_STRNE(format_label(row.code), "unknown format") << row.code;
    }
    // Without this an empty table would pass, as the loop body would never run.
    EXPECT_GT(rows, 0);
    EXPECT_FALSE(extension_label(-1, &row));
}

TEST(Tables, VariantRowsAreWhatReadsLeave) {
    bmpfix::BmpFile rgb;
    rgb.width = 4;
    rgb.height = 4;
    // 64 bytes cover 4 by 4 pixels at 32 bits, the deepest case; 24 bits need 48 and 16 bits need
    // 32.
    rgb.data.assign(64, 0x5a);
    const struct {
        const char *name;
        int bits;
        std::vector<uint32_t> masks;
        int variant;
    } cases[] = {
        {"24-bit", 24, {}, 0},
        {"16-bit 5-6-5", 16, {0xf800, 0x07e0, 0x001f}, 15},
        {"16-bit 4-4-4", 16, {0x0f00, 0x00f0, 0x000f}, 16},
        {"32-bit", 32, {}, 17},
        {"16-bit, no masks", 16, {}, 18},
    };
    std::set<int> seen;
    auto check = [&](const std::string &name, const tt::Bytes &bytes, int want) {
        PicRecord pic{};
        pic.variant = 0; // as a read by name starts
        // Inside a lambda ASSERT leaves only the lambda, so later cases still run; the variant is
        // then missing from seen, unless another read leaves it.
        ASSERT_TRUE(bmpfix::read_bmp(bytes, &pic).ok()) << name;
        // The caller owns the pixels; the variant is a field of the record and stays readable
        // after the free.
        std::free(pic.pixels);
        EXPECT_EQ(pic.variant, want) << name;
        seen.insert(pic.variant);
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so one case's depth and masks never reach the next.
        bmpfix::BmpFile f = rgb;
        f.bits = c.bits;
        f.masks = c.masks;
        check(c.name, bmpfix::bmp_bytes(f), c.variant);
    }
    for (const auto &[name, bytes] : bmpfix::seed_files())
        if (name == "dxt1.bmp") check(name, bytes, 19);

    std::set<int> table;
    for (int i = 0; i < variant_label_count(); ++i)
        EXPECT_TRUE(table.insert(variant_label(i).variant).second) << variant_label(i).variant;
    // Equality works both ways: a row that no read here produced fails, and so does a variant
    // without a row. When every read gives its expected value, the table must hold exactly 0 and
    // 15 to 19.
    EXPECT_EQ(table, seen);
}

} // namespace
