// Identification by signature, size and extension.
#include "formats/formats.h"
#include "support/formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using tt::Bytes;

// Checks how a picture's format code is found. The string helpers for finding and matching an
// extension come first, then the table from extension to code, then Pic_Valid on small files
// written to a temporary folder, where a signature is asked first, a size of 65536 bytes second
// and the extension last. Pic_ValidExt is checked as the switch between the extension and the
// contents, and format_name as the step from code to text. The tests that touch the code tables
// keep the support library path unset, so the DDS and metafile rows answer 0.
TEST(ExtOf, FindsTheLastDotOfTheFinalName) {
    struct Case {
        const char *name;
        const char *want;
    };
    // The leading-dot rule looks at the first character of the whole text, not of the final name:
    // ".bmp" has no extension, while "dir/.bmp" has ".bmp". Both kinds of slash end a folder name,
    // on every platform.
    const Case cases[] = {
        {"photo.jpeg", ".jpeg"},
        {"PHOTO.JPEG", ".JPEG"},
        {"a.b.c", ".c"},
        {"name.", "."},
        {".bmp", ""}, // the only dot is the first character
        {"bmp", ""},
        {"", ""},
        {"x.", "."},
        {"C:\\old.dir\\picture", ""}, // a dot in a folder name is no extension
        {"/tmp/old.d/picture", ""},
        {"/tmp/old.d/picture.tif", ".tif"},
        {"C:\\old.dir\\picture.gif", ".gif"},
        {"dir/.bmp", ".bmp"},
        {"dir/", ""},
    };
    for (const Case &c : cases) {
        // The result has to point into c.name itself. For "a.b.c", 5 characters with the
        // 2-character extension ".c", that is c.name + 3; for "bmp" it is also c.name + 3, the
        // terminating zero.
        const char *got = ext_of(c.name);
        EXPECT_STREQ(got, c.want) << c.name << ": have \"" << got << "\", want \"" << c.want
                                  << "\"";
        // A pointer into the caller's text, the terminating zero when there is no extension.
        EXPECT_EQ(got, c.name + std::strlen(c.name) - std::strlen(c.want)) << c.name;
    }
}

// Lengths must agree as well as letters, so ".bmpx" and ".bm" both fail against ".bmp". With
// ".?af" the first two characters are not looked at, and even "xxaf" matches, but both must exist:
// ".af", "." and "" are too short, and skipping blindly would step over their terminating zero. An
// empty pattern matches the empty extension and nothing longer.
TEST(ExtMatch, ComparesWithoutCaseAndSkipsTwoCharactersForQuestionMark) {
    struct Case {
        const char *extension, *pattern;
        int want;
    };
    const Case cases[] = {
        {".bmp", ".bmp", 1},  {".BMP", ".bmp", 1},  {".bMp", ".BmP", 1}, {".bm", ".bmp", 0},
        {".bmpx", ".bmp", 0}, {"bmp", ".bmp", 0},   {"", ".bmp", 0},     {".raf", ".?af", 1},
        {".XAF", ".?af", 1},  {".af", ".?af", 0},   {".f", ".?af", 0},   {".", ".?af", 0},
        {"", ".?af", 0},      {".rafs", ".?af", 0}, {".rag", ".?af", 0}, {"xxaf", ".?af", 1},
        {".?af", ".?af", 1},  {".raf", "", 0},      {"", "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ext_match(c.extension, c.pattern), c.want)
            << "\"" << c.extension << "\" against \"" << c.pattern << "\"";
}

TEST(PicExtValid, EveryExtensionRowAndTheNamedExamples) {
    // Held to the end of the test, because the rows for .dds, .wmf and .emf depend on which
    // libraries can be found.
    ft::LibraryPath no_support(std::nullopt);
    struct Case {
        const char *extension;
        int want;
    };
    // The ".?af" row takes exactly one character between the dot and "af", so ".raf" gives 11
    // while ".zzAF" and ".af" give 0. Nothing is trimmed: a trailing blank or dot makes an
    // extension unknown, and the leading dot is required.
    const Case cases[] = {
        {".bmp", 1},
        {".gif", 2},
        {".ppm", 3},
        {".pgm", 3},
        {".pbm", 3},
        {".jpg", 4},
        {".jpe", 4},
        {".jpeg", 4},
        {".jfif", 4},
        {".pcd", 5},
        {".tif", 6},
        {".tiff", 6},
        {".tga", 7},
        {".pcx", 8},
        {".png", 9},
        {".iff", 10},
        {".lbm", 10},
        {".r8", 11},
        {".chr", 12},
        {".ace", 14},
        {".dtx", 15},
        {".msh", 16},
        {".ico", 18},
        {".jbg", 19},
        {".xif", 100},
        {".psd", 101},
        {".psp", 102},
        {".eps", 103},
        {".raf", 11},
        {".XAF", 11},
        {".zzAF", 0},
        {".JPEG", 4},
        {".R8", 11},
        {".Tiff", 6},
        {".af", 0},
        {".", 0},
        {"", 0},
        {"bmp", 0},
        {".jpegx", 0},
        {".tif ", 0},
        {".bmp.", 0},
        // Support-library rows without their library.
        {".dds", 0},
        {".wmf", 0},
        {".emf", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Pic_ExtValid(c.extension), c.want) << "\"" << c.extension << "\"";
    // Null gives the same 0 as an unknown extension.
    EXPECT_EQ(Pic_ExtValid(nullptr), 0);
}

// Files made in a temporary folder, identified by Pic_Valid.
class PicValid : public ::testing::Test {
  protected:
    tt::TempDir dir;
    // Built anew with the fixture, so it is in force before each test body starts.
    ft::LibraryPath no_support{std::nullopt};

    // The name may include a subfolder, which the test creates beforehand. Keep the returned
    // string alive while its c_str() is in use.
    std::string make(const std::string &name, const Bytes &bytes) {
        const std::string path = dir.file(name);
        tt::write_file(path, bytes);
        return path;
    }
    // Takes its own copy of the head and pads it with zeros: sized({'B', 'M'}, 65536) is "BM"
    // followed by 65534 zero bytes. A head longer than the size would be cut.
    static Bytes sized(Bytes head, size_t size) {
        head.resize(size, 0);
        return head;
    }
};

TEST_F(PicValid, SignatureTable) {
    struct Case {
        const char *label;
        Bytes head;
        int want; // named "x.dat", an extension that matches nothing
    };
    // Near misses mark the edge of each signature. P1 and P6 pass while P0 and P7 fail, and a PCX
    // file needs 0, 2 or 5 in its second byte. DTX is told by bytes 4 to 7, whatever the first
    // four hold, so seven bytes are too few. The PSP text needs all twelve bytes; the row with a
    // zero in byte 10 shows that the comparison must not end at a zero as a string comparison
    // would.
    const Case cases[] = {
        {"BM", {'B', 'M'}, 1},
        {"BM then junk", {'B', 'M', 0xFF, 0xD8, 0xFF}, 1},
        {"B alone", {'B'}, 0},
        {"GIF87a", ft::text_bytes("GIF87a"), 2},
        {"GIF89a", ft::text_bytes("GIF89a"), 2},
        {"GIF7", ft::text_bytes("GIF7"), 0},
        {"P1", {'P', '1'}, 3},
        {"P6", {'P', '6'}, 3},
        {"P0", {'P', '0'}, 0},
        {"P7", {'P', '7'}, 0},
        {"p3 lower case", {'p', '3'}, 0},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, 4},
        {"JPEG short", {0xFF, 0xD8}, 0},
        {"TIFF MM", {'M', 'M', 0, 42}, 6},
        {"TIFF II", {'I', 'I', 42, 0}, 6},
        {"MI", {'M', 'I'}, 0},
        {"PCX 0", {0x0A, 0x00}, 8},
        {"PCX 2", {0x0A, 0x02}, 8},
        {"PCX 5", {0x0A, 0x05}, 8},
        {"PCX 1", {0x0A, 0x01}, 0},
        {"PCX 3", {0x0A, 0x03}, 0},
        {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, 9},
        {"PNG lower", {0x89, 'p', 'n', 'g'}, 0},
        {"FORM", ft::text_bytes("FORMxxxxILBM"), 10},
        {"ACE", ft::text_bytes("SIMISA@@"), 14},
        {"ACE one at sign", ft::text_bytes("SIMISA@"), 0},
        {"DTX FB", {0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}, 15},
        {"DTX FE", {1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF}, 15},
        {"DTX FC", {0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}, 0},
        {"DTX short", {0, 0, 0, 0, 0xFB, 0xFF, 0xFF}, 0},
        {"PSD", ft::text_bytes("8BPS"), 101},
        {"PSP twelve bytes", ft::text_bytes("Paint Shop P"), 102},
        {"PSP longer", ft::text_bytes("Paint Shop Pro Image File"), 102},
        {"PSP zero in byte 10", {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', 0, 'P'}, 0},
        {"PSP eleven bytes", ft::text_bytes("Paint Shop "), 0},
        {"PSP lower p", ft::text_bytes("Paint Shop p"), 0},
        {"EPS", {0xC5, 0xD0, 0xD3, 0xC6}, 103},
        {"nothing", ft::text_bytes("hello world!"), 0},
        // Without their support libraries these are plain bytes.
        {"DDS without ravel.dll", ft::text_bytes("DDS |"), 0},
        {"metafile without tivra24.dll", {0xD7, 0xCD, 0xC6, 0x9A}, 0},
    };
    for (const Case &c : cases) {
        // One name serves every row, so the extension adds nothing and a nonzero code can only
        // come from the bytes.
        const std::string path = make("x.dat", c.head);
        EXPECT_EQ(Pic_Valid(path.c_str()), c.want) << c.label;
    }
}

TEST_F(PicValid, SignatureWinsOverSizeAndSizeOverExtension) {
    struct Case {
        const char *label, *name;
        Bytes bytes;
        int want;
    };
    // Each row sets two clues against each other. "MM" in a file of 65536 bytes gives 6, not 11,
    // because the signature is asked before the size. One byte more or less than 65536 gives 0
    // under a .dat name, yet 65535 bytes named a.r8 still give 11 through the extension. Empty and
    // one-byte files are too short for a signature and fall through to the name.
    const Case cases[] = {
        {"BMP named x.gif", "x.gif", {'B', 'M', 0, 0}, 1},
        {"GIF named a.bmp", "a.bmp", ft::text_bytes("GIF89a"), 2},
        {"65536 zero bytes", "a.dat", sized({}, 65536), 11},
        {"65536 bytes named x.gif", "x.gif", sized({}, 65536), 11},
        {"65536 bytes starting BM", "x.gif", sized({'B', 'M'}, 65536), 1},
        {"65536 bytes starting MM", "x.dat", sized({'M', 'M'}, 65536), 6},
        {"65535 bytes", "a.dat", sized({}, 65535), 0},
        {"65537 bytes", "a.dat", sized({}, 65537), 0},
        {"65535 bytes named a.r8", "a.r8", sized({}, 65535), 11},
        {"no signature named PHOTO.JPEG", "PHOTO.JPEG", ft::text_bytes("no signature"), 4},
        {"empty named e.png", "e.png", {}, 9},
        {"empty named e.dat", "e.dat", {}, 0},
        {"one byte named s.gif", "s.gif", {'B'}, 2},
        {"named a.raf", "a.raf", ft::text_bytes("plain"), 11},
        {"named a.XAF", "a.XAF", ft::text_bytes("plain"), 11},
        {"named a.af", "a.af", ft::text_bytes("plain"), 0},
        {"named name.", "name.", ft::text_bytes("plain"), 0},
    };
    for (const Case &c : cases) {
        const std::string path = make(c.name, c.bytes);
        EXPECT_EQ(Pic_Valid(path.c_str()), c.want) << c.label;
        // Names such as a.dat and x.gif occur in several rows; removing the file lets each row
        // start without it.
        std::filesystem::remove(path);
    }
}

TEST_F(PicValid, FilesThatCannotBeReadGoByExtension) {
    // A nonzero code is therefore no proof that the file exists or can be opened; callers have to
    // find that out separately.
    EXPECT_EQ(Pic_Valid(dir.file("missing.tif").c_str()), 6);
    EXPECT_EQ(Pic_Valid(dir.file("missing.dat").c_str()), 0);
    EXPECT_EQ(Pic_Valid(dir.file("missing").c_str()), 0);
    // A folder that looks like a picture is named, not read.
    std::filesystem::create_directory(dir.path / "folder.gif");
    EXPECT_EQ(Pic_Valid(dir.file("folder.gif").c_str()), 2);
    // A folder with a dot in its name, holding a file without one.
    std::filesystem::create_directory(dir.path / "old.tif");
    // Asked once while the file is missing and once after it is written. Both must give 0, since
    // ".tif" belongs to the folder.
    EXPECT_EQ(Pic_Valid(dir.file("old.tif/picture").c_str()), 0);
    make("old.tif/picture", ft::text_bytes("plain"));
    EXPECT_EQ(Pic_Valid(dir.file("old.tif/picture").c_str()), 0);
#if !defined(_WIN32)
    // A pipe is never opened: opening one for reading would wait for a writer.
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    // The 9 comes from ".png" alone.
    EXPECT_EQ(Pic_Valid(dir.file("pipe.png").c_str()), 9);
#endif
    EXPECT_EQ(Pic_Valid(nullptr), 0);
}

TEST_F(PicValid, ValidExtChoosesExtensionOrContents) {
    const std::string bmp = make("a.gif", {'B', 'M', 0, 0});
    // Any nonzero second argument selects the extension, negative ones included. The file holds
    // "BM" under a .gif name, so 2 means the name was used and 1 means the contents were.
    EXPECT_EQ(Pic_ValidExt(bmp.c_str(), 1), 2);
    EXPECT_EQ(Pic_ValidExt(bmp.c_str(), -7), 2);
    EXPECT_EQ(Pic_ValidExt(bmp.c_str(), 0), 1);
    // By extension the file is never opened.
    EXPECT_EQ(Pic_ValidExt(dir.file("missing.jpeg").c_str(), 1), 4);
    // Pic_ExtValid accepts ".bmp" as an extension, but here the text is a file name whose only dot
    // comes first, so it has no extension.
    EXPECT_EQ(Pic_ValidExt(".bmp", 1), 0);
    EXPECT_EQ(Pic_ValidExt("C:\\old.dir\\picture", 1), 0);
    EXPECT_EQ(Pic_ValidExt(nullptr, 1), 0);
    EXPECT_EQ(Pic_ValidExt(nullptr, 0), 0);
}

TEST(FormatName, NamesEveryCodeForMessages) {
    EXPECT_STREQ(format_name(2), "Compuserve Gif");
    EXPECT_STREQ(format_name(1), "Windows Bitmap");
    EXPECT_STREQ(format_name(15), "DTX Texture");
    EXPECT_STREQ(format_name(17), "Windows Metafile");
    EXPECT_STREQ(format_name(0), "not recognised");
    // These codes have no catalogue row but still have a name. A row of -1 must not be taken to
    // mean an unknown code, nor be used as an index.
    const int rowless[] = {16, 18, 19, 100, 101, 102, 103};
    for (int code : rowless) {
        EXPECT_EQ(catalogue_row_of(code), -1) << code;
        EXPECT_STRNE(format_name(code), "unknown format") << code;
    }
    // Codes outside the known ones, negative ones too, get a fallback text rather than a null
    // pointer, and it differs from the text for code 0.
    EXPECT_STREQ(format_name(20), "unknown format");
    EXPECT_STREQ(format_name(-1), "unknown format");
}

} // namespace
