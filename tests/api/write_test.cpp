// Pic_Write and the conversion entry points: save codes, name rewriting,
// preparations, refusals, and outputs written whole or not at all.
#include "colour/colour.h"
#include "core/alloc.h"
#include "core/fileio.h"
#include "core/record.h"
#include "support/api.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Matched as one run of text, line break included, so a message that wraps elsewhere or changes a
// letter no longer counts as the refusal.
const char refusal[] = "Cannot save 2 Colour Images\nin This Format";

// The call rewrites both the name buffer and the record, so a row states their condition
// afterwards as well as the result. Where want_result is 1, want_bits is also the depth expected
// in the written file.
struct SaveCase {
    const char *name;
    int bits;         // depth on entry
    int code;         // save code
    const char *file; // target name within the folder
    int want_result;
    int want_bits; // depth afterwards
    const char *want_file;
    bool want_refusal;
};

// A result of 0 does not mean nothing happened: the name and the depth still change. The 8-bit
// picture with code 7 comes back as 1 bit under fax.tif, with no file written. A refused row is
// renamed too, photo.bmp to photo.jpg, but keeps its depth. In these rows only code 1 produces a
// file.
const SaveCase save_cases[] = {
    {"1-bit, code 1: written", 1, 1, "mono.bmp", 1, 1, "mono.bmp", false},
    {"1-bit, code 2: refused, renamed", 1, 2, "photo.bmp", 0, 1, "photo.jpg", true},
    {"1-bit, code 16: refused", 1, 16, "photo", 0, 1, "photo.bmp", true},
    {"1-bit, code 7: kept 1-bit", 1, 7, "fax.bmp", 0, 1, "fax.tif", false},
    {"8-bit, code 7: dithered to 1 bit", 8, 7, "fax.bmp", 0, 1, "fax.tif", false},
    {"24-bit, code 25: 1 bit", 24, 25, "a.b.c", 0, 1, "a.b.jbg", false},
    {"24-bit, code 10: adaptive 8-bit", 24, 10, "anim", 0, 8, "anim.gif", false},
    {"8-bit, code 10: as it is", 8, 10, "anim.bmp", 0, 8, "anim.gif", false},
    {"4-bit, code 23: 24 bits", 4, 23, "photo.jpeg", 0, 24, "photo.tga", false},
    {"24-bit, code 1 to a name without extension", 24, 1, "out", 1, 24, "out.bmp", false},
    {"8-bit, code 15: renamed .r8", 8, 15, "photo.jpeg", 0, 8, "photo.r8", false},
    {"4-bit, code 1 over .jpeg", 4, 1, "photo.jpeg", 1, 4, "photo.bmp", false},
};

TEST(PicWrite, SaveCodes) {
    for (const SaveCase &c : save_cases) {
#if defined(_WIN32)
        if (c.want_refusal) continue; // a modal message box would wait for a user
#endif
        // A new folder for each case means that the entries counted below can come only from this
        // one call.
        tt::TempDir dir;
        tt::Pic pic;
        tt::make_picture(pic.get(), 6, 5, c.bits);
        // Pic_Write replaces the extension in place, so it needs a writable array with room to
        // grow; "anim" becomes "anim.gif". The pointer from c_str() would not do.
        char name[512];
        std::snprintf(name, sizeof name, "%s", dir.file(c.file).c_str());
        // GoogleTest allows one stderr capture at a time, so this one has to be collected right
        // after the call, before the next case starts its own.
        testing::internal::CaptureStderr();
        const int result = Pic_Write(name, pic.get(), c.code, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.want_result) << c.name;
        EXPECT_EQ(pic->bits, c.want_bits) << c.name;
        EXPECT_NE(pic->pixels, nullptr) << c.name << ": the record keeps its picture";
        EXPECT_EQ(std::string(name), dir.file(c.want_file)) << c.name;
        // Checked in both directions: a row that returns 0 without a refusal must also stay free
        // of the message.
        EXPECT_EQ(said.find(refusal) != std::string::npos, c.want_refusal)
            << c.name << ": " << said;
        if (c.want_refusal) {
            EXPECT_NE(said.find("Tivra"), std::string::npos) << c.name;
        }
        const auto files = apitest::entries(dir.path.string());
        if (c.want_result == 1) {
            // Reading back through the rewritten buffer shows that the name handed to the caller
            // is the name of the real file.
            tt::Pic back;
            EXPECT_TRUE(apitest::load_bmp(name, back.get())) << c.name;
            EXPECT_EQ(back->bits, c.want_bits) << c.name;
            // Exactly one entry also rules out a temporary file left beside the output.
            EXPECT_EQ(files.size(), 1u) << c.name;
        } else {
            // The message is built only when the check fails, so files.front() is not evaluated on
            // an empty list.
            EXPECT_TRUE(files.empty()) << c.name << ": wrote " << files.front();
        }
    }
}

TEST(PicWrite, CodesOutsideTheTableChangeNothing) {
    // 0 and 26 sit just outside the codes 1 to 25; the two extremes would expose a range check
    // that does arithmetic on the code before comparing it, since INT32_MIN - 1 overflows.
    const int codes[] = {0, 26, -1, INT32_MIN, INT32_MAX};
    for (int code : codes) {
        tt::TempDir dir;
        tt::Pic pic;
        // A 24-bit picture under a .jpeg name makes either side effect visible: a preparation
        // would alter the snapshot, a rename would alter the name.
        tt::make_picture(pic.get(), 4, 3, 24);
        const tt::Snapshot before = tt::snapshot(pic.get());
        char name[512];
        std::snprintf(name, sizeof name, "%s", dir.file("photo.jpeg").c_str());
        const std::string name_before = name;
        EXPECT_EQ(Pic_Write(name, pic.get(), code, 0), 0) << code;
        EXPECT_EQ(name_before, name) << code;
        EXPECT_TRUE(tt::unchanged(pic.get(), before)) << code;
        EXPECT_TRUE(apitest::entries(dir.path.string()).empty()) << code;
    }
}

TEST(PicWrite, DotInAFolderNameIsNotAnExtension) {
    tt::TempDir dir;
    // A search for the last dot over the whole path would find the one in the folder name and turn
    // v1.2/out into v1.bmp. The search has to stop at the last separator.
    std::filesystem::create_directories(dir.path / "v1.2");
    tt::Pic pic;
    tt::make_picture(pic.get(), 4, 3, 8);
    char name[512];
    std::snprintf(name, sizeof name, "%s", dir.file("v1.2/out").c_str());
    EXPECT_EQ(Pic_Write(name, pic.get(), 1, 0), 1);
    EXPECT_EQ(std::string(name), dir.file("v1.2/out.bmp"));
    EXPECT_TRUE(apitest::exists(dir.file("v1.2/out.bmp")));
}

TEST(PicWrite, FailedWriteLeavesTheOldFile) {
    tt::TempDir dir;
    tt::Pic pic;
    tt::make_picture(pic.get(), 6, 5, 8);
    const std::string path = dir.file("out.bmp");
    const tt::Bytes old = {'k', 'e', 'e', 'p'};
    for (long n = 1; n <= 2; ++n) { // the writer makes at least two writes
        tt::write_file(path, old);
        char name[512];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        // Armed only once the old file is in place, and disarmed with 0 straight after the call,
        // so the simulated failure hits write n of Pic_Write and cannot leak into the checks or
        // the next round.
        pic_fail_write_at(n);
        EXPECT_EQ(Pic_Write(name, pic.get(), 1, 0), 0) << "write " << n;
        pic_fail_write_at(0);
        EXPECT_EQ(tt::read_file(path), old) << "write " << n;
        // The one entry is the old file; a partly written temporary would make it two.
        EXPECT_EQ(apitest::entries(dir.path.string()).size(), 1u) << "write " << n;
    }
    // And a write that fails for lack of room, where the system offers one.
#if !defined(_WIN32)
    if (apitest::exists("/dev/full")) {
        // anytobmps reads from a file, so the picture is first saved as a normal BMP. On /dev/full
        // writes fail with "no space left"; with buffered output that may surface only at a flush
        // or at closing, so those results count too.
        const std::string in = dir.file("in.bmp");
        ASSERT_TRUE(apitest::save_record(in, pic.get()));
        tt::Pic other;
        EXPECT_EQ(anytobmps(in.c_str(), "/dev/full", other.get(), 0, 0), 0);
    }
#endif
}

TEST(Convert, FromBmpToAnyName) {
    tt::TempDir dir;
    const std::string in = dir.file("photo.bmp");
    ASSERT_TRUE(apitest::save_bmp(in, 5, 4, 24));
    char target[512];
    std::snprintf(target, sizeof target, "%s", dir.file("out.gif").c_str());
    tt::Pic pic;
    EXPECT_EQ(Pic_Convert(in.c_str(), target, pic.get(), 0, 0, 1, 0), 1);
    EXPECT_EQ(std::string(target), dir.file("out.bmp"));
    EXPECT_EQ(tt::read_file(dir.file("out.bmp")), tt::read_file(in));
    // Unlike Pic_Write, which keeps the picture, a conversion ends with no pixels in the record,
    // while fields such as the width stay readable. The same record can therefore serve the next
    // call.
    EXPECT_EQ(pic->pixels, nullptr);
    EXPECT_EQ(pic->width, 5);

    // bmptoanys takes its source as a BMP without identifying it.
    std::snprintf(target, sizeof target, "%s", dir.file("copy").c_str());
    EXPECT_EQ(bmptoanys(in.c_str(), target, pic.get(), 1, 0), 1);
    EXPECT_EQ(tt::read_file(dir.file("copy.bmp")), tt::read_file(in));
    EXPECT_EQ(pic->pixels, nullptr);

    // A code that writes nothing still renames and prepares.
    std::snprintf(target, sizeof target, "%s", dir.file("grey").c_str());
    // Code 8 returns 0, yet the 24-bit source leaves the record at 1 bit and the target gains
    // .tif, so a caller cannot take 0 to mean that its arguments are untouched.
    EXPECT_EQ(Pic_Convert(in.c_str(), target, pic.get(), 0, 0, 8, 0), 0);
    EXPECT_EQ(std::string(target), dir.file("grey.tif"));
    EXPECT_EQ(pic->bits, 1);
    EXPECT_EQ(pic->pixels, nullptr);
}

TEST(Convert, UnreadableSourcesCreateNothing) {
    tt::TempDir dir;
    apitest::write_gif(dir.file("anim.gif"));
    apitest::write_gif(dir.file("fake.bmp")); // named .bmp, starts "GIF8"
    // Three ways to fail: a GIF by name and content, a GIF that only its content gives away, and a
    // file that does not exist.
    const std::string sources[] = {dir.file("anim.gif"), dir.file("fake.bmp"),
                                   dir.file("missing.bmp")};
    for (const std::string &source : sources) {
        char target[512];
        std::snprintf(target, sizeof target, "%s", dir.file("out.gif").c_str());
        tt::Pic pic;
        EXPECT_EQ(Pic_Convert(source.c_str(), target, pic.get(), 0, 0, 1, 0), 0) << source;
        EXPECT_EQ(anytobmps(source.c_str(), dir.file("a.bmp").c_str(), pic.get(), 0, 0), 0)
            << source;
        EXPECT_EQ(anyto256(source.c_str(), dir.file("b.bmp").c_str(), pic.get(), 0, 0), 0)
            << source;
        EXPECT_EQ(anytogrey(source.c_str(), dir.file("c.bmp").c_str(), pic.get(), 0, 0), 0)
            << source;
        EXPECT_EQ(anytoalpha(source.c_str(), dir.file("d.bmp").c_str(), pic.get()), 0) << source;
        EXPECT_EQ(pic->pixels, nullptr);
        // The two entries are the GIFs written at the start. One count after all five calls covers
        // every target name, whichever call might have created it.
        EXPECT_EQ(apitest::entries(dir.path.string()).size(), 2u) << source;
    }
    // bmptoanys does not identify: a GIF named .bmp still fails in the reader.
    char target[512];
    std::snprintf(target, sizeof target, "%s", dir.file("out").c_str());
    tt::Pic pic;
    EXPECT_EQ(bmptoanys(dir.file("fake.bmp").c_str(), target, pic.get(), 1, 0), 0);
    EXPECT_EQ(apitest::entries(dir.path.string()).size(), 2u);
}

// The function pointer fits the entry points that take two trailing ints; anytoalpha has no such
// parameters and gets a test of its own.
struct AnytoCase {
    const char *name;
    int (*call)(const char *, const char *, PicRecord *, int, int);
    int bits;                      // source depth
    int want_bits;                 // written depth
    void (*expected)(PicRecord *); // the in-memory step, or null: written as read
};

TEST(Anyto, ConvertsByDepth) {
    // The lambda is there because pic_to_grey returns a status while the table wants a void
    // function; having no captures, it converts to a plain pointer. Pic_Dither fits directly.
    const AnytoCase cases[] = {
        {"anytogrey 8-bit: kept in colour", anytogrey, 8, 8, nullptr},
        {"anytogrey 4-bit: kept", anytogrey, 4, 4, nullptr},
        {"anytogrey 24-bit: grey", anytogrey, 24, 8,
         [](PicRecord *p) { EXPECT_EQ(pic_to_grey(p), PicStatus::ok); }},
        {"anyto256 24-bit: fixed palette", anyto256, 24, 8, Pic_Dither},
        {"anyto256 1-bit: as read", anyto256, 1, 1, nullptr},
        {"anyto256 4-bit: as read", anyto256, 4, 4, nullptr},
        {"anyto256 8-bit: as read", anyto256, 8, 8, nullptr},
        {"anytobmps 24-bit: as read", anytobmps, 24, 24, nullptr},
    };
    for (const AnytoCase &c : cases) {
        tt::TempDir dir;
        const std::string in = dir.file("in.bmp");
        const std::string out = dir.file("out.gif"); // used as given
        ASSERT_TRUE(apitest::save_bmp(in, 7, 5, c.bits));
        tt::Pic pic;
        // Does nothing when called; it is set so that the check after the conversion can tell that
        // dropping the pixels leaves the caller's callback in place.
        pic->progress = [](int, int) {};
        EXPECT_EQ(c.call(in.c_str(), out.c_str(), pic.get(), 0, 0), 1) << c.name;
        EXPECT_EQ(pic->pixels, nullptr) << c.name;
        EXPECT_NE(pic->progress, nullptr) << c.name;
        tt::Pic back;
        // The output is named .gif but must load as a BMP: these functions do not rewrite the
        // target as Pic_Convert does.
        ASSERT_TRUE(apitest::load_bmp(out, back.get())) << c.name;
        EXPECT_EQ(back->bits, c.want_bits) << c.name;
        // Without an in-memory step the output must equal the source byte for byte. Otherwise the
        // same source is loaded, converted and saved separately, and that file becomes the
        // reference, so headers and palette are compared as well as pixels.
        std::string expected = in;
        if (c.expected != nullptr) {
            tt::Pic want;
            ASSERT_TRUE(apitest::load_bmp(in, want.get()));
            c.expected(want.get());
            expected = dir.file("expected.bmp");
            ASSERT_TRUE(apitest::save_record(expected, want.get()));
        }
        EXPECT_EQ(tt::read_file(out), tt::read_file(expected)) << c.name;
    }
}

TEST(Anyto, AlphaReadsAndWrites) {
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp");
    ASSERT_TRUE(apitest::save_bmp(in, 3, 3, 24));
    tt::Pic pic;
    EXPECT_EQ(anytoalpha(in.c_str(), dir.file("out.bmp").c_str(), pic.get()), 1);
    EXPECT_EQ(tt::read_file(dir.file("out.bmp")), tt::read_file(in));
    EXPECT_EQ(pic->pixels, nullptr);
}

} // namespace
