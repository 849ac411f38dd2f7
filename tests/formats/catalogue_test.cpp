// Catalogue rows, the all-extensions text, the save-format list and the
// save codes by list position.
#include "formats/formats.h"
#include "formats/save_formats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

namespace {

// Compares the library's catalogue and save list with literal tables, so a change of wording,
// order or row count fails here. Catalogue rows go by number, with row 0 standing for all images
// and numbers outside the range sharing one fallback. Save formats are tied together in steps: a
// list position gives a code one higher, the code selects a SaveFormat row, and the rows joined in
// code order must reproduce the list text.
struct Row {
    const char *description, *pattern, *extensions;
};

// Indexed by row number, and compared exactly, case and punctuation included: "*.R8" and the
// trailing semicolon of "*.ace;" are part of the expected text.
const Row expected_rows[] = {
    {"All Image Files",
     "*.bmp;*.gif;*.ppm;*.pbm;*.pgm;*.jpg;*.pcd;*.tif;*.tiff;*.tga;*.pcx;*.png;*.iff;*.lbm;*.r8;*."
     "chr;*.dds;*.ace;"
     "*.dtx;*.emf;*.wmf;*.jbg",
     ""},
    {"Windows Bitmap", "*.bmp", "bmp"},
    {"Compuserve Gif", "*.gif", "gif"},
    {"PBMPlus", "*.ppm;*.pgm;*.pbm", "ppm,pgm,pbm"},
    {"Jpeg/JFIF", "*.jpg", "jpg"},
    {"Kodak PhotoCD", "*.pcd", "pcd"},
    {"Aldus TIFF", "*.tif;*.tiff", "tif"},
    {"Truevision Targa", "*.tga", "tga"},
    {"ZSoft Paintbrush", "*.pcx", "pcx"},
    {"Portable Network Graphics", "*.png", "png"},
    {"Amiga IFF", "*.iff;*.lbm", "iff"},
    {"FS Texture", "*.R8", "R8"},
    {"UDRI CHR Greyscale", "*.chr", "chr"},
    {"DirectDrawSurface", "*.dds", "dds"},
    {"Ace Texture", "*.ace;", "ace"},
    {"DTX Texture", "*.dtx", "dtx"},
    {"Windows Metafile", "*.emf;*.wmf", "emf,wmf"},
};

TEST(Catalogue, EveryRowAndTheFallback) {
    // The count leaves out row 0, so the loop runs up to and including 16 and expected_rows must
    // hold one entry more than the count.
    EXPECT_EQ(Pic_Count(), 16);
    for (int row = 0; row <= Pic_Count(); ++row) {
        EXPECT_STREQ(Pic_Description(row), expected_rows[row].description) << "row " << row;
        EXPECT_STREQ(Pic_Pattern(row), expected_rows[row].pattern) << "row " << row;
        EXPECT_STREQ(Pic_Extension(row), expected_rows[row].extensions) << "row " << row;
    }
    // 17 is the first number past the last row; negative numbers must reach the same fallback as
    // large ones.
    const int outside[] = {17, 18, 100, INT_MAX, -1, -17, INT_MIN};
    for (int row : outside) {
        EXPECT_STREQ(Pic_Description(row), "Other Image File") << "row " << row;
        EXPECT_STREQ(Pic_Pattern(row), "*.*") << "row " << row;
        EXPECT_STREQ(Pic_Extension(row), "") << "row " << row;
        EXPECT_STREQ(Pic_Copyright(row), "") << "row " << row;
    }
}

TEST(Catalogue, CreditLines) {
    // Row 0 has none; the rows below share the library's own line; rows 4, 5,
    // 6 and 9 each credit the work their format builds on.
    EXPECT_STREQ(Pic_Copyright(0), "");
    const char *own = Pic_Copyright(1);
    // Stops the test here on null, because building a std::string from it below would be
    // undefined.
    ASSERT_NE(own, nullptr);
    const int own_rows[] = {1, 2, 3, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    for (int row : own_rows)
        EXPECT_STREQ(Pic_Copyright(row), own) << "row " << row;
    // The set drops duplicates: the shared line plus four distinct credits makes 5, and a row that
    // repeated another's credit would lower the count.
    std::set<std::string> credits = {own};
    const int own_credit_rows[] = {4, 5, 6, 9};
    for (int row : own_credit_rows)
        credits.insert(Pic_Copyright(row));
    EXPECT_EQ(credits.size(), 5u) << "rows 4, 5, 6 and 9 need credits of their own";
    // Each credit must be a single line of text that is not empty.
    for (const std::string &credit : credits) {
        EXPECT_FALSE(credit.empty());
        EXPECT_EQ(credit.find_first_of("\r\n"), std::string::npos) << credit;
    }
    // Running the load-time fill again changes nothing.
    catalogue_init();
    // `own` was fetched before the second fill, so this also needs the earlier pointer to stay
    // readable.
    EXPECT_STREQ(Pic_Copyright(16), own);
}

TEST(Catalogue, AllExtensionsText) {
    const std::string text = Pic_Extensions();
    // This text is wider than the catalogue: "*.psd" and "*.ico", for example, appear in no row's
    // pattern, so it cannot be rebuilt from the rows.
    EXPECT_EQ(text, "*.bmp;*.dib;*.rle;*.gif;*.ppm;*.pbm;*.pgm;*.jpg;*.jpe;*.jfif;*.jpeg;*.pcd;*."
                    "tif;*.tiff;*.tga;*.pcx;"
                    "*.png;*.iff;*.lbm;*.r8;*.chr;*.dds;*.ace;*.dtx;*.psd;*.xif;*.psp;*.tub;*.pfr;*"
                    ".jsl;*.wmf;*.emf;*.ico;"
                    "*.eps;*.ps;*.jbg");
    // Starts at 1 because semicolons only separate the patterns: 35 of them make 36.
    size_t patterns = 1;
    for (char c : text)
        patterns += c == ';';
    EXPECT_EQ(patterns, 36u);
}

TEST(SaveFormats, ListText) {
    // Descriptions and patterns alternate, split by bars with none at the end, giving 25 pairs.
    // The order matters, since a pair's position determines its save code.
    EXPECT_STREQ(
        Pic_GetSaveFormats(),
        "Windows Bitmap|*.bmp|Jpeg/JFIF 24bit|*.jpg|Jpeg/JFIF Greyscale|*.jpg|TIFF "
        "uncompressed|*.tif|"
        "TIFF lzw|*.tif|TIFF packbits|*.tif|TIFF CCITT Fax3|*.tif|TIFF CCITT Fax4|*.tif|"
        "Portable Network Graphics (png)|*.png|Compuserve Gif|*.gif|PBMPlus 24bit (ppm)|*.ppm|"
        "PBMPlus Greyscale (pgm)|*.pgm|PBMPlus Monochrome (pbm)|*.pbm|Amiga IFF|*.iff|"
        "FS Texture (256x256)|*.r8|WindowsNT 16 bit Bitmap (565)|*.bmp|"
        "WindowsNT 16 bit Bitmap (444)|*.bmp|WindowsNT 32 bit Bitmap (888)|*.bmp|"
        "WindowsNT 16 bit Bitmap (555)|*.bmp|FS70 DXT1 Bitmap|*.bmp|ACE DXT1 Texture|*.ace|"
        "DDS DXT1 Texture|*.dds|Targa 24 bit|*.tga|Targa 32 bit|*.tga|Jbig monochrome|*.jbg");
    // Compares the two pointers, not the characters, so both calls must return the same address.
    EXPECT_EQ(Pic_GetSaveFormats(), Pic_GetSaveFormats()) << "one constant text";
}

TEST(SaveFormats, CodeByListPosition) {
    // Codes start at 1, which leaves 0 free to mean that the position names no format.
    for (int position = 0; position < 25; ++position)
        EXPECT_EQ(Pic_GetSaveFormat(position), position + 1) << "position " << position;
    const int outside[] = {25, 26, 1000, INT_MAX, -1, INT_MIN};
    for (int position : outside)
        EXPECT_EQ(Pic_GetSaveFormat(position), 0) << "position " << position;
    // The pixel layouts a BMP read leaves in `variant` name these positions.
    EXPECT_STREQ(save_format(Pic_GetSaveFormat(15))->description, "WindowsNT 16 bit Bitmap (565)");
    // Position 19 becomes code 20, the last of the five rows in a row that convert to 24-bit for a
    // .bmp file.
    EXPECT_STREQ(save_format(Pic_GetSaveFormat(19))->description, "FS70 DXT1 Bitmap");
}

TEST(SaveFormats, TableRows) {
    struct Want {
        const char *extension;
        SavePrep prep;
        bool refuses_mono, written;
    };
    using enum SavePrep;
    // Entry code - 1 belongs to each code, so the order is that of the list. Extensions repeat and
    // cannot identify a format. Each rgb24 row also refuses mono, while the two .jpg rows refuse
    // it without any preparation; only code 1 is marked as written.
    const Want want[25] = {
        {".bmp", none, false, true},       {".jpg", none, true, false},
        {".jpg", none, true, false},       {".tif", none, false, false},
        {".tif", none, false, false},      {".tif", none, false, false},
        {".tif", grey_mono, false, false}, {".tif", grey_mono, false, false},
        {".png", none, false, false},      {".gif", quantise_24, false, false},
        {".ppm", none, false, false},      {".pgm", none, false, false},
        {".pbm", grey_mono, false, false}, {".iff", none, false, false},
        {".r8", none, false, false},       {".bmp", rgb24, true, false},
        {".bmp", rgb24, true, false},      {".bmp", rgb24, true, false},
        {".bmp", rgb24, true, false},      {".bmp", rgb24, true, false},
        {".ace", rgb24, true, false},      {".dds", none, false, false},
        {".tga", rgb24, true, false},      {".tga", rgb24, true, false},
        {".jbg", grey_mono, false, false},
    };
    std::string list;
    for (int code = 1; code <= save_format_count; ++code) {
        const SaveFormat *format = save_format(code);
        // Ends the test on a null row, since the checks below read through the pointer.
        ASSERT_NE(format, nullptr) << "code " << code;
        const Want &w = want[code - 1];
        EXPECT_STREQ(format->extension, w.extension) << "code " << code;
        EXPECT_EQ(format->prep, w.prep) << "code " << code;
        EXPECT_EQ(format->refuses_mono, w.refuses_mono) << "code " << code;
        EXPECT_EQ(format->written, w.written) << "code " << code;
        // The added 1 is the terminating null, which must fit in the room as well.
        EXPECT_LE(std::strlen(format->extension) + 1, size_t{save_extension_room})
            << "code " << code;
        // The bar goes before each row except the first, so the joined text has none at either
        // end.
        list += std::string(code > 1 ? "|" : "") + format->description + "|" + format->pattern;
    }
    EXPECT_EQ(list, Pic_GetSaveFormats()) << "the list is the table's descriptions and patterns";
    // 0 is also what Pic_GetSaveFormat returns for a position outside the list, so such a position
    // leads to a null row here.
    EXPECT_EQ(save_format(0), nullptr);
    EXPECT_EQ(save_format(26), nullptr);
    EXPECT_EQ(save_format(-1), nullptr);
}

} // namespace
