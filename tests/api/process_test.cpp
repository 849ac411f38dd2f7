// BMP file to BMP file: the one-picture functions, the operation codes of
// bmprocess, and the two-picture functions over aux_pic and as steps on a
// picture in memory.
#include "api/tool_api.h"
#include "colour/colour.h"
#include "core/alloc.h"
#include "core/fileio.h"
#include "core/record.h"
#include "core/status.h"
#include "filters/filters.h"
#include "support/api.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rgb = std::array<uint8_t, 3>;

// 24-bit pixel bytes from a function of (x, y).
tt::Bytes rgb_pixels(int width, int height, const std::function<Rgb(int, int)> &at) {
    // Rows are laid down top first with no padding, three bytes a pixel, so pixel (x, y) starts at
    // byte (y * width + x) * 3. pixel() below reads records by the same rule.
    tt::Bytes bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (uint8_t v : at(x, y))
                bytes.push_back(v);
    return bytes;
}

// Reads one pixel of a 24-bit record whose rows have no fill between them: pixel (2, 1) of a
// picture 9 wide starts at (1 * 9 + 2) * 3 = byte 33. Neither depth nor range is checked, so
// callers test the depth first or know it from the operation.
Rgb pixel(const PicRecord *pic, int x, int y) {
    const unsigned char *p =
        pic->pixels +
        (static_cast<size_t>(y) * static_cast<size_t>(pic->width) + static_cast<size_t>(x)) * 3;
    return {p[0], p[1], p[2]};
}

// One call of an entry point: input, output, record.
using FileCall = std::function<PicRecord *(const char *, const char *, PicRecord *)>;

// Every Fixture has a temporary directory of its own, and the paths name files that do not exist
// until a test writes them. The directory must stay the first member: members are initialised in
// declaration order, and the three paths are built from it.
struct Fixture {
    tt::TempDir dir;
    std::string in = dir.file("in.bmp");
    std::string out = dir.file("out.bmp");
    std::string second = dir.file("second.bmp");
};

// A call that is refused, or has nothing to change, still returns the caller's record and still
// writes an output, which must equal the input byte for byte, headers included.
TEST(FileToFile, RefusedOperationsWriteTheInputUnchanged) {
    struct Case {
        const char *name;
        int bits;
        FileCall call;
    };
    // The arguments depend on the 7 x 6 input saved in the loop. The crop at (4, 2) of 6 x 6 would
    // end at column 10 and row 8, past both edges, and the resize asks for exactly 7 x 6. Change
    // the input size and these cases stop testing a refusal.
    const Case cases[] = {
        {"crop past the picture", 24,
         [](auto i, auto o, auto p) { return bmpcrop(i, o, p, 4, 2, 6, 6); }},
        {"rotate 91 degrees", 24, [](auto i, auto o, auto p) { return bmprotate(i, o, p, 91); }},
        {"rotate -1 degrees", 24, [](auto i, auto o, auto p) { return bmprotate(i, o, p, -1); }},
        {"rotate a 1-bit picture", 1,
         [](auto i, auto o, auto p) { return bmprotate(i, o, p, 30); }},
        {"resize to its own size", 24,
         [](auto i, auto o, auto p) { return bmpresize(i, o, p, 7, 6); }},
        {"code 0 on a 1-bit picture", 1,
         [](auto i, auto o, auto p) { return bmprocess(i, o, p, 0); }},
        {"effect on an 8-bit picture", 8,
         [](auto i, auto o, auto p) { return bmprocess(i, o, p, 17); }},
    };
    for (const Case &c : cases) {
        // A new directory for each case, so an output left by the case before cannot pass for this
        // one's.
        Fixture f;
        ASSERT_TRUE(apitest::save_bmp(f.in, 7, 6, c.bits));
        tt::Pic pic;
        EXPECT_EQ(c.call(f.in.c_str(), f.out.c_str(), pic.get()), pic.get()) << c.name;
        EXPECT_EQ(tt::read_file(f.out), tt::read_file(f.in)) << c.name;
    }
}

// The status a file-to-file call leaves is its operation's, also when the
// picture is then written as read, and a success leaves ok whatever an
// earlier call left.
TEST(FileToFile, StatusLeftIsTheOperations) {
    struct Case {
        const char *name;
        int bits;
        long fail_alloc; // 0: none; the read makes allocation 1
        // Only open_failed makes the loop run an earlier call; ok means that there is none.
        PicStatus earlier;
        FileCall call;
        PicStatus want;
        const char *want_message;
        // False also demands something: the output must then differ from the input, so a success
        // that changed nothing fails the case.
        bool written_as_read;
    };
    // In the case without memory, allocation 1 is the read's and succeeds, so the failure at 2
    // falls in the flip. The picture already read can still be saved, which is why out_of_memory
    // goes with an output equal to the input.
    const Case cases[] = {
        {"dither on 8 bits", 8, 0, PicStatus::ok,
         [](auto i, auto o, auto p) { return bmprocess(i, o, p, 2); }, PicStatus::unsupported_depth,
         "operation does not take 8-bit pictures", true},
        {"quarter turn on 1 bit", 1, 0, PicStatus::ok,
         [](auto i, auto o, auto p) { return bmprocess(i, o, p, 0); }, PicStatus::unsupported_depth,
         "operation does not take 1-bit pictures", true},
        {"flip rows without memory", 8, 2, PicStatus::ok,
         [](auto i, auto o, auto p) { return bmprocess(i, o, p, 106); }, PicStatus::out_of_memory,
         "out of memory", true},
        {"crop past the picture", 24, 0, PicStatus::ok,
         [](auto i, auto o, auto p) { return bmpcrop(i, o, p, 4, 2, 6, 6); },
         PicStatus::bad_argument, "argument out of range", true},
        {"sharpen after a refusal", 24, 0, PicStatus::open_failed,
         [](auto i, auto o, auto p) { return bmpsharpen(i, o, p, 1.5); }, PicStatus::ok, "ok",
         false},
        {"flip rows", 8, 0, PicStatus::open_failed,
         [](auto i, auto o, auto p) { return bmprocess(i, o, p, 106); }, PicStatus::ok, "ok",
         false},
    };
    for (const Case &c : cases) {
        Fixture f;
        ASSERT_TRUE(apitest::save_bmp(f.in, 7, 6, c.bits));
        tt::Pic pic;
        // An earlier call's refusal is not carried into this one.
        if (c.earlier == PicStatus::open_failed) {
            // Reading a path that does not exist plants open_failed as the last status. The record
            // is a temporary that lives until the end of this statement, which is long enough for
            // the call.
            Pic_Read((f.in + ".missing").c_str(), tt::Pic().get(), 0, 0);
            ASSERT_EQ(pic_last_status(), PicStatus::open_failed) << c.name;
        }
        // Set after the input is saved and the earlier read is done, so that their allocations are
        // not counted. It is switched off again straight after the call, before the checks run.
        pic_fail_alloc_at(c.fail_alloc);
        c.call(f.in.c_str(), f.out.c_str(), pic.get());
        pic_fail_alloc_at(0);
        EXPECT_EQ(pic_last_status(), c.want)
            << c.name << ": have " << pic_status_text(pic_last_status());
        EXPECT_STREQ(pic_last_status_message(), c.want_message) << c.name;
        EXPECT_EQ(tt::read_file(f.out) == tt::read_file(f.in), c.written_as_read) << c.name;
    }
}

// Every entry point, with what it needs beside its input and output.
std::vector<std::pair<const char *, FileCall>> all_calls(const std::string &second) {
    // The lambdas keep this bare pointer and not a copy of the text, so the string passed in must
    // outlive the returned list and stay unmodified. The callers pass the path held by their
    // Fixture, which does.
    const char *s = second.c_str();
    // The arguments are chosen to be accepted for the 6 x 5, 24-bit input of the tests that expect
    // an output: the crop ends at column 4 and row 4, inside the picture, and the new size differs
    // from the old.
    return {
        {"bmprocess", [](auto i, auto o, auto p) { return bmprocess(i, o, p, 106); }},
        {"bmpprocess",
         [](auto i, auto o, auto p) { return bmpprocess(i, o, p, 10, 0, -10, 5, 5); }},
        {"bmpresize", [](auto i, auto o, auto p) { return bmpresize(i, o, p, 9, 4); }},
        {"bmprotate", [](auto i, auto o, auto p) { return bmprotate(i, o, p, 20); }},
        {"bmpcrop", [](auto i, auto o, auto p) { return bmpcrop(i, o, p, 1, 1, 3, 3); }},
        {"bmpsharpen", [](auto i, auto o, auto p) { return bmpsharpen(i, o, p, 1.5); }},
        {"bmpremap", [s](auto i, auto o, auto p) { return bmpremap(i, o, p, s); }},
        {"bmpinsert", [s](auto i, auto o, auto p) { return bmpinsert(i, o, p, s, 1, 1); }},
        {"bmpmerge", [s](auto i, auto o, auto p) { return bmpmerge(i, o, p, s); }},
    };
}

// Checks what a call leaves in the records: no pixels in the caller's record or in aux_pic, and
// the caller's progress callback still in place. The functions that take two pictures return
// aux_pic, the others the caller's record.
TEST(FileToFile, RecordIsReleasedAndKeepsItsCallback) {
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.in, 6, 5, 24));
    ASSERT_TRUE(apitest::save_bmp(f.second, 4, 4, 8));
    for (const auto &[name, call] : all_calls(f.second)) {
        // Without this, the load at the end of the loop could succeed on the output of the
        // previous function.
        std::remove(f.out.c_str());
        tt::Pic pic;
        pic->progress = tt::record_progress;
        // The progress log is shared between calls, so it is emptied to make sure that any entry
        // found later comes from this call.
        tt::progress_calls().clear();
        PicRecord *result = call(f.in.c_str(), f.out.c_str(), pic.get());
        // The name is a plain character pointer, so it is wrapped in std::string to compare the
        // text and not the address.
        const bool two_pictures = std::string(name) == "bmpremap" ||
                                  std::string(name) == "bmpinsert" ||
                                  std::string(name) == "bmpmerge";
        EXPECT_EQ(result, two_pictures ? &aux_pic : pic.get()) << name;
        EXPECT_EQ(pic->pixels, nullptr) << name;
        EXPECT_EQ(pic->progress, tt::record_progress) << name;
        EXPECT_EQ(aux_pic.pixels, nullptr) << name;
        // The operations that report progress do so through the caller's callback.
        if (std::string(name) == "bmpprocess" || std::string(name) == "bmpremap") {
            EXPECT_FALSE(tt::progress_calls().empty()) << name;
        }
        tt::Pic back;
        EXPECT_TRUE(apitest::load_bmp(f.out, back.get())) << name << ": no output";
    }
}

// Covers a file that is absent and one that exists but is a GIF. The second picture is readable,
// so the refusal can come only from the input.
TEST(FileToFile, MissingInputCreatesNoOutput) {
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.second, 4, 4, 24));
    apitest::write_gif(f.dir.file("in.gif"));
    const std::string inputs[] = {f.dir.file("missing.bmp"), f.dir.file("in.gif")};
    for (const std::string &input : inputs) {
        for (const auto &[name, call] : all_calls(f.second)) {
            tt::Pic pic;
            pic->progress = tt::record_progress;
            call(input.c_str(), f.out.c_str(), pic.get());
            EXPECT_FALSE(apitest::exists(f.out)) << name << " from " << input;
            EXPECT_EQ(pic->pixels, nullptr) << name;
            EXPECT_EQ(pic->progress, tt::record_progress) << name;
        }
    }
    // The two entries are second.bmp and in.gif. The count also catches temporary files that a
    // refused call left under some other name.
    EXPECT_EQ(apitest::entries(f.dir.path.string()).size(), 2u);
}

// The output of bmprocess(code) against the picture the in-memory steps make.
struct CodeCase {
    const char *name;
    int code;
    int bits;
    // Runs on a fresh load of the same input file and makes the picture that the code should
    // produce. Where a step returns a status, the lambda checks it, so a refused step is reported
    // as such and not just as a difference between files.
    std::function<void(PicRecord *)> expected;
};

TEST(Bmprocess, CodesRunTheirOperations) {
    // Codes 4 and 27 are the ends of the effect range, and the effect number is the code less 4: 4
    // gives effect 0 and 27 gives 23. Codes 200 and 201 stand apart and repeat effect 13 two and
    // three times.
    const CodeCase cases[] = {
        {"200: effect 13 twice", 200, 24,
         [](PicRecord *p) {
             for (int i = 0; i < 2; ++i)
                 EXPECT_EQ(pic_effect(p, 13), PicStatus::ok);
         }},
        {"201: effect 13 three times", 201, 24,
         [](PicRecord *p) {
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(pic_effect(p, 13), PicStatus::ok);
         }},
        {"4: effect 0", 4, 24, [](PicRecord *p) { EXPECT_EQ(pic_effect(p, 0), PicStatus::ok); }},
        {"27: effect 23", 27, 24,
         [](PicRecord *p) { EXPECT_EQ(pic_effect(p, 23), PicStatus::ok); }},
        {"3: grey", 3, 24, [](PicRecord *p) { EXPECT_EQ(pic_to_grey(p), PicStatus::ok); }},
        {"103: grey", 103, 24, [](PicRecord *p) { EXPECT_EQ(pic_to_grey(p), PicStatus::ok); }},
        {"2: dither", 2, 24, Pic_Dither},
        {"102: quantise", 102, 24, [](PicRecord *p) { EXPECT_EQ(pic_quantise(p), PicStatus::ok); }},
        {"102 on 8-bit: expanded first", 102, 8,
         [](PicRecord *p) {
             Pic_RGB24(p);
             EXPECT_EQ(pic_quantise(p), PicStatus::ok);
         }},
        {"100: quarter turn", 100, 24, Pic_Rotate},
        {"101: to 24 bits", 101, 8, Pic_RGB24},
        {"105: invert 1-bit", 105, 1,
         [](PicRecord *p) { EXPECT_EQ(pic_invert_mono(p), PicStatus::ok); }},
        {"106: flip rows", 106, 8,
         [](PicRecord *p) { EXPECT_EQ(pic_flip_rows(p), PicStatus::ok); }},
        {"107: swap red and blue", 107, 24,
         [](PicRecord *p) { EXPECT_EQ(pic_swap_rb(p), PicStatus::ok); }},
        {"108: blank grey", 108, 24,
         [](PicRecord *p) { EXPECT_EQ(pic_blank_grey(p), PicStatus::ok); }},
    };
    for (const CodeCase &c : cases) {
        Fixture f;
        ASSERT_TRUE(apitest::save_bmp(f.in, 9, 7, c.bits));
        tt::Pic pic;
        bmprocess(f.in.c_str(), f.out.c_str(), pic.get(), c.code);
        tt::Pic want;
        // The comparison picture is read from the saved input and saved again, so both sides pass
        // through file reading and writing, and a difference between the files points to the
        // operation.
        ASSERT_TRUE(apitest::load_bmp(f.in, want.get()));
        c.expected(want.get());
        const std::string expected = f.dir.file("expected.bmp");
        ASSERT_TRUE(apitest::save_record(expected, want.get()));
        EXPECT_EQ(tt::read_file(f.out), tt::read_file(expected)) << c.name;
        // If the code and the in-memory step both did nothing, the two files would still agree.
        // This check rules that out, so an input that its operation leaves unchanged cannot be
        // used in the table.
        EXPECT_NE(tt::read_file(f.out), tt::read_file(f.in)) << c.name << ": nothing changed";
    }
}

TEST(Bmprocess, Code104GivesOneBit) {
    // The 1-bit dither draws random offsets: check the depth and palette only.
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.in, 9, 7, 24));
    tt::Pic pic;
    bmprocess(f.in.c_str(), f.out.c_str(), pic.get(), 104);
    tt::Pic out;
    ASSERT_TRUE(apitest::load_bmp(f.out, out.get()));
    EXPECT_EQ(out->bits, 1);
    EXPECT_EQ(out->colours, 2);
    // Entry 0 is white and entry 1 black, so a set bit in the output stands for a black pixel.
    EXPECT_EQ(Rgb({out->palette[0][0], out->palette[0][1], out->palette[0][2]}),
              Rgb({255, 255, 255}));
    EXPECT_EQ(Rgb({out->palette[1][0], out->palette[1][1], out->palette[1][2]}), Rgb({0, 0, 0}));
}

TEST(Bmprocess, ExtremeCodesRunNoEffect) {
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.in, 5, 4, 24));
    // 28 and 109 lie just past the ranges tested above, and -1 just below zero. The values near
    // INT32_MIN are there for the subtraction of 4: INT32_MIN + 3 is the largest code for which
    // that result does not fit in 32 bits.
    const int codes[] = {INT32_MIN, INT32_MIN + 3, -1, 28, 109, INT32_MAX};
    for (int code : codes) {
        tt::Pic pic;
        bmprocess(f.in.c_str(), f.out.c_str(), pic.get(), code);
        EXPECT_EQ(tt::read_file(f.out), tt::read_file(f.in)) << "code " << code;
    }
}

TEST(Bmpinsert, ClipsOnAllSides) {
    // A 10 x 10 overlay at (-2, -3) on a 9 x 8 picture: overlay columns 2 to 9
    // and rows 3 to 9 land on picture columns 0 to 7 and rows 0 to 6.
    Fixture f;
    const Rgb base = {10, 20, 30};
    ASSERT_TRUE(
        apitest::save_bmp(f.in, 9, 8, 24, rgb_pixels(9, 8, [&](int, int) { return base; })));
    // The red and green values encode the overlay's own column and row, so a pixel drawn one place
    // off is noticed. Two neighbours test the transparency rule: (0, 0, 0) is skipped, while (0,
    // 0, 1) differs from it by one step of blue and must be drawn.
    auto overlay = [](int x, int y) -> Rgb {
        if (x == 5 && y == 5) return {0, 0, 0}; // transparent
        if (x == 6 && y == 5) return {0, 0, 1}; // drawn
        return {static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), 200};
    };
    ASSERT_TRUE(apitest::save_bmp(f.second, 10, 10, 24, rgb_pixels(10, 10, overlay)));
    tt::Pic pic;
    bmpinsert(f.in.c_str(), f.out.c_str(), pic.get(), f.second.c_str(), -2, -3);
    tt::Pic out;
    ASSERT_TRUE(apitest::load_bmp(f.out, out.get()));
    ASSERT_EQ(out->bits, 24);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 9; ++x) {
            Rgb want = base;
            // Picture pixel (x, y) shows overlay pixel (x + 2, y + 3). The transparent overlay
            // pixel (5, 5) therefore falls on (3, 2), which keeps the base colour, as do column 8
            // and row 7, which the overlay does not reach.
            if (x <= 7 && y <= 6 && !(x + 2 == 5 && y + 3 == 5)) want = overlay(x + 2, y + 3);
            const Rgb have = pixel(out.get(), x, y);
            ASSERT_EQ(have, want) << "at (" << x << ", " << y << ")";
        }
    }
}

TEST(Bmpinsert, OutsideThePictureDrawsNothing) {
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.in, 6, 4, 8));
    ASSERT_TRUE(apitest::save_bmp(f.second, 3, 3, 24));
    tt::Pic want;
    ASSERT_TRUE(apitest::load_bmp(f.in, want.get()));
    // The output is 24-bit even when nothing is drawn, so the 8-bit input has to be expanded
    // before its pixels can be compared.
    Pic_RGB24(want.get());
    // Positions 6 and 4 are the first column and row past the 6 x 4 picture, and at -3 the last
    // overlay column or row ends just before 0. At INT32_MAX, adding the overlay's size of 3 would
    // no longer fit in 32 bits.
    const std::pair<int, int> places[] = {
        {6, 0}, {0, 4}, {-3, 0}, {0, -3}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 0}};
    for (const auto &[x, y] : places) {
        tt::Pic pic;
        bmpinsert(f.in.c_str(), f.out.c_str(), pic.get(), f.second.c_str(), x, y);
        tt::Pic out;
        ASSERT_TRUE(apitest::load_bmp(f.out, out.get()));
        EXPECT_EQ(out->bits, 24) << x << ", " << y;
        EXPECT_EQ(tt::pixel_bytes(out.get()), tt::pixel_bytes(want.get())) << x << ", " << y;
    }
}

TEST(Bmpmerge, ReplacesExactlyTheNonBlackPixels) {
    Fixture f;
    auto first = [](int x, int y) -> Rgb {
        return {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 7};
    };
    // Black on the diagonals where x + y is a multiple of 3, so kept and replaced pixels
    // alternate. Elsewhere column 1 has blue alone, (0, 0, 50) at (1, 0), which shows that one
    // channel above zero is enough to replace a pixel.
    auto second = [](int x, int y) -> Rgb {
        if ((x + y) % 3 == 0) return {0, 0, 0};
        return {static_cast<uint8_t>(x == 1 ? 0 : 99), 0, static_cast<uint8_t>(y == 2 ? 1 : 50)};
    };
    ASSERT_TRUE(apitest::save_bmp(f.in, 5, 4, 24, rgb_pixels(5, 4, first)));
    ASSERT_TRUE(apitest::save_bmp(f.second, 5, 4, 24, rgb_pixels(5, 4, second)));
    tt::Pic pic;
    bmpmerge(f.in.c_str(), f.out.c_str(), pic.get(), f.second.c_str());
    tt::Pic out;
    ASSERT_TRUE(apitest::load_bmp(f.out, out.get()));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const Rgb s = second(x, y);
            // The OR of the three channels is zero only if each of them is zero, which is the one
            // case where the first picture shows through.
            const Rgb want = (s[0] | s[1] | s[2]) == 0 ? first(x, y) : s;
            ASSERT_EQ(pixel(out.get(), x, y), want) << "at (" << x << ", " << y << ")";
        }
}

TEST(TwoPictures, UnreadableSecondFileWritesTheFirstAlone) {
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.in, 6, 5, 8));
    apitest::write_gif(f.dir.file("second.gif"));
    tt::Pic want;
    ASSERT_TRUE(apitest::load_bmp(f.in, want.get()));
    // With no second picture to draw, the first is still expanded to 24 bits, so the expected
    // pixels are those of the expanded input and not of the 8-bit file.
    Pic_RGB24(want.get());
    // Leave a picture's size in aux_pic's fields from an earlier call.
    ASSERT_TRUE(apitest::save_bmp(f.second, 40, 40, 24));
    tt::Pic earlier;
    bmpmerge(f.in.c_str(), f.out.c_str(), earlier.get(), f.second.c_str());

    const std::string seconds[] = {f.dir.file("missing.bmp"), f.dir.file("second.gif")};
    for (const std::string &second : seconds) {
        for (int merge = 0; merge < 2; ++merge) {
            // The earlier merge and the previous round both wrote this path. Removing it makes the
            // load below prove that this call produced an output.
            std::remove(f.out.c_str());
            tt::Pic pic;
            if (merge)
                bmpmerge(f.in.c_str(), f.out.c_str(), pic.get(), second.c_str());
            else
                bmpinsert(f.in.c_str(), f.out.c_str(), pic.get(), second.c_str(), 0, 0);
            tt::Pic out;
            ASSERT_TRUE(apitest::load_bmp(f.out, out.get())) << second;
            EXPECT_EQ(out->bits, 24);
            EXPECT_EQ(tt::pixel_bytes(out.get()), tt::pixel_bytes(want.get()))
                << (merge ? "bmpmerge " : "bmpinsert ") << second;
        }
    }
}

TEST(TwoPictures, OneBitPicturesAreExpandedThroughTheirPalette) {
    Fixture f;
    // First: 1-bit, 8 x 2, palette entry 0 (0, 255, 0), entry 1 (1, 254, 7).
    ASSERT_TRUE(apitest::save_bmp(f.in, 8, 2, 1, {0xA0, 0x0F}));
    // Second: 1-bit 8 x 2 with entry 0 black, so its 0 pixels are transparent.
    tt::Pic second;
    // Each row of 8 pixels is one byte. 0x81 sets the first and last pixel of row 0, and 0x00
    // leaves row 1 wholly transparent, so the first picture must show there unchanged.
    tt::make_picture(second.get(), 8, 2, 1, {0x81, 0x00});
    second->palette[0][0] = second->palette[0][1] = second->palette[0][2] = 0;
    second->palette[1][0] = 200;
    second->palette[1][1] = 100;
    second->palette[1][2] = 50;
    ASSERT_TRUE(apitest::save_record(f.second, second.get()));
    const Rgb zero = {0, 255, 0}, one = {1, 254, 7}, over = {200, 100, 50};
    // The same bytes as the two pictures above, kept here to work out the expected colours. Change
    // one and the other must follow.
    const uint8_t first_bits[2] = {0xA0, 0x0F}, second_bits[2] = {0x81, 0x00};

    for (int merge = 0; merge < 2; ++merge) {
        tt::Pic pic;
        if (merge)
            bmpmerge(f.in.c_str(), f.out.c_str(), pic.get(), f.second.c_str());
        else
            bmpinsert(f.in.c_str(), f.out.c_str(), pic.get(), f.second.c_str(), 0, 0);
        tt::Pic out;
        ASSERT_TRUE(apitest::load_bmp(f.out, out.get()));
        ASSERT_EQ(out->bits, 24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) {
                // The highest bit is the leftmost pixel. At x = 2, y = 0 the shift is 5: 0x81 >> 5
                // is 4, whose low bit is 0, so nothing is drawn, and 0xA0 >> 5 is 5, whose low bit
                // is 1, so the first picture's entry 1 is expected.
                const bool drawn = (second_bits[y] >> (7 - x)) & 1;
                const Rgb want = drawn ? over : ((first_bits[y] >> (7 - x)) & 1 ? one : zero);
                ASSERT_EQ(pixel(out.get(), x, y), want)
                    << "merge " << merge << " at " << x << ", " << y;
            }
    }
}

TEST(Bmpremap, TakesThePaletteFileFromAnyDepth) {
    struct Case {
        const char *name;
        int bits;
    };
    const Case cases[] = {{"1-bit", 1}, {"4-bit", 4}, {"8-bit", 8}, {"24-bit", 24}};
    Fixture f;
    tt::Pic palette;
    tt::make_picture(palette.get(), 4, 4, 8);
    // Gives entries that all differ, since red runs down from 255 without repeating. Blue wraps at
    // 256: entry 100 is (155, 50, 44), because 300 - 256 = 44.
    for (int i = 0; i < 256; ++i) {
        palette->palette[i][0] = static_cast<uint8_t>(255 - i);
        palette->palette[i][1] = static_cast<uint8_t>(i / 2);
        palette->palette[i][2] = static_cast<uint8_t>(i * 3);
    }
    ASSERT_TRUE(apitest::save_record(f.second, palette.get()));
    for (const Case &c : cases) {
        ASSERT_TRUE(apitest::save_bmp(f.in, 6, 5, c.bits));
        tt::Pic pic;
        bmpremap(f.in.c_str(), f.out.c_str(), pic.get(), f.second.c_str());
        tt::Pic out;
        ASSERT_TRUE(apitest::load_bmp(f.out, out.get())) << c.name;
        EXPECT_EQ(out->bits, 8) << c.name;
        EXPECT_EQ(out->colours, 256) << c.name;
        // Compares the whole table in order, so the same colours in other places would fail.
        EXPECT_EQ(std::memcmp(out->palette, palette->palette, sizeof out->palette), 0) << c.name;
    }
}

TEST(Bmpmerge, SurvivesEveryFailedAllocation) {
    // A 3 x 3 second picture enlarged to 7 x 5: when the resize cannot
    // allocate, the merge must stay inside the smaller picture.
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.in, 7, 5, 8));
    ASSERT_TRUE(apitest::save_bmp(f.second, 3, 3, 24));
    // A run without failures counts the allocations, and the loop then repeats the call once for
    // each of them with that one failing. The input is 8-bit and the second picture smaller, so
    // that expansion and enlargement are both on the path.
    const long before = pic_alloc_count();
    tt::Pic pic;
    bmpmerge(f.in.c_str(), f.out.c_str(), pic.get(), f.second.c_str());
    const long allocations = pic_alloc_count() - before;
    ASSERT_GT(allocations, 0);
    for (long n = 1; n <= allocations; ++n) {
        pic_fail_alloc_at(n);
        tt::Pic again;
        bmpmerge(f.in.c_str(), f.out.c_str(), again.get(), f.second.c_str());
        pic_fail_alloc_at(0);
        // The output is not examined, because it depends on which allocation failed. The checks
        // cover the release of both records; an access outside the picture would show as a crash
        // or under a memory checker.
        EXPECT_EQ(again->pixels, nullptr) << "allocation " << n;
        EXPECT_EQ(aux_pic.pixels, nullptr) << "allocation " << n;
    }
}

TEST(FileToFile, FailedWriteKeepsTheExistingOutput) {
    Fixture f;
    ASSERT_TRUE(apitest::save_bmp(f.in, 6, 5, 24));
    ASSERT_TRUE(apitest::save_bmp(f.second, 3, 3, 24));
    const tt::Bytes old = {'o', 'l', 'd'};
    for (const auto &[name, call] : all_calls(f.second)) {
        // The first write fails: the headers never reach the file.
        for (long n = 1; n <= 1; ++n) {
            // The old content is put back before each call, so every function is tested against an
            // existing output and not against what the function before it left.
            tt::write_file(f.out, old);
            pic_fail_write_at(n);
            tt::Pic pic;
            call(f.in.c_str(), f.out.c_str(), pic.get());
            pic_fail_write_at(0);
            EXPECT_EQ(tt::read_file(f.out), old) << name << ", write " << n;
            // The three entries are the input, the second picture and the old output, so a
            // temporary file left by the failed write would raise the count.
            EXPECT_EQ(apitest::entries(f.dir.path.string()).size(), 3u) << name << ": stray files";
        }
    }
#if !defined(_WIN32)
    // On Linux this device opens normally but refuses writes as if the disk were full. The call
    // must still return the caller's record and release its pixels. Systems without the device
    // skip the check.
    if (apitest::exists("/dev/full")) {
        tt::Pic pic;
        EXPECT_EQ(bmprocess(f.in.c_str(), "/dev/full", pic.get(), 106), pic.get());
        EXPECT_EQ(pic->pixels, nullptr);
    }
#endif
}

// A call's status and the output file's bytes (empty when none was written).
struct Outcome {
    PicStatus status;
    tt::Bytes bytes;
    bool operator==(const Outcome &) const = default;
};
Outcome outcome_of(PicStatus status, const std::string &out) {
    // A missing file and an empty one give the same bytes; the status is what tells a refusal from
    // a success.
    return {status, std::filesystem::exists(out) ? tt::read_file(out) : tt::Bytes{}};
}

// A remap or insert step on a picture read into memory, with a second
// picture read once, writes what bmpremap and bmpinsert write; two threads
// may share that second picture.
TEST(RecordSteps, RemapAndInsertMatchTheFunctions) {
    tt::TempDir dir;
    std::vector<std::string> inputs;
    for (const char *folder : {"g", "q"})
        for (const auto &entry :
             std::filesystem::directory_iterator(tt::data_path(std::string("bmpsuite/") + folder)))
            if (entry.path().extension() == ".bmp") inputs.push_back(entry.path().string());
    // Guards against a test that passes because it found no files. The list is built once, so
    // index i means the same file in all three result lists, whatever order the directory gave.
    ASSERT_GT(inputs.size(), 60u);
    struct Second {
        RecordStep step;
        const char *file;
        int x, y;
    };
    const Second seconds[] = {
        {RecordStep::remap, "g/pal1bg.bmp", 0, 0},   {RecordStep::remap, "g/pal4rle.bmp", 0, 0},
        {RecordStep::remap, "g/pal8gs.bmp", 0, 0},   {RecordStep::insert, "g/pal4.bmp", 5, -3},
        {RecordStep::insert, "g/rgb16.bmp", -20, 9}, {RecordStep::insert, "g/pal8rle.bmp", 100, 50},
    };
    for (const Second &second : seconds) {
        const std::string file = tt::data_path(std::string("bmpsuite/") + second.file);
        const bool remap = second.step == RecordStep::remap;
        // The functions run on a new thread, whose second record starts empty
        // as in a new process: entries past a palette file's colours are
        // those the thread's earlier calls left there.
        std::vector<Outcome> want;
        std::thread([&] {
            for (const std::string &in : inputs) {
                const std::string out = dir.file("want.bmp");
                // Some inputs may be refused. Without the removal, such a call would be recorded
                // with the bytes of the file before it.
                std::remove(out.c_str());
                tt::Pic pic;
                if (remap)
                    bmpremap(in.c_str(), out.c_str(), pic.get(), file.c_str());
                else
                    bmpinsert(in.c_str(), out.c_str(), pic.get(), file.c_str(), second.x, second.y);
                // Read on the thread that made the call and before its next call, which would
                // replace the result.
                want.push_back(outcome_of(pic_last_result().status, out));
            }
        }).join();
        PicRecord shared{};
        ASSERT_TRUE(read_second_record(file.c_str(), second.step, &shared).ok()) << file;
        EXPECT_EQ(shared.pixels == nullptr, remap) << "remap keeps the palette alone: " << file;
        // Each thread works through every input with the shared picture.
        auto run = [&](int thread, std::vector<Outcome> *have) {
            // The threads share the second picture but not the output path, or one would remove or
            // overwrite the file that the other is about to read.
            const std::string out = dir.file("have" + std::to_string(thread) + ".bmp");
            for (const std::string &in : inputs) {
                std::remove(out.c_str());
                PicRecord pic{};
                // As the functions report it: the read's failure, else the
                // write's, else the step's.
                PicResult status = read_bmp_record(in.c_str(), &pic);
                if (status.ok()) {
                    RecordStepArgs args;
                    args.second = &shared;
                    args.values[0] = second.x;
                    args.values[1] = second.y;
                    status = run_record_step(&pic, second.step, args);
                    // The write follows even when the step was refused, since the functions then
                    // write the picture as read. Its failure replaces the step's status, while a
                    // successful write leaves the step's status standing.
                    if (const PicResult written = write_bmp_record(out.c_str(), &pic);
                        !written.ok())
                        status = written;
                }
                // Also reached when the read failed, so this path needs no release of its own.
                release_record(&pic);
                have->push_back(outcome_of(status.status, out));
            }
        };
        std::vector<Outcome> first, other;
        std::thread beside(run, 1, &other);
        run(0, &first);
        // The join has to come before the shared picture is released and before the other thread's
        // results are read.
        beside.join();
        release_record(&shared);
        for (size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_TRUE(first[i] == want[i]) << second.file << " on " << inputs[i];
            EXPECT_TRUE(other[i] == want[i])
                << second.file << " on " << inputs[i] << ", other thread";
        }
    }
}

TEST(RecordSteps, AnUnreadableSecondPictureLeavesAnEmptyRecord) {
    tt::TempDir dir;
    apitest::write_gif(dir.file("second.gif"));
    const std::string files[] = {dir.file("missing.bmp"), dir.file("second.gif")};
    for (const std::string &file : files)
        for (const RecordStep step : {RecordStep::remap, RecordStep::insert}) {
            PicRecord second{};
            EXPECT_FALSE(read_second_record(file.c_str(), step, &second).ok()) << file;
            EXPECT_EQ(second.pixels, nullptr) << file;
        }
    PicRecord second{};
    const std::string pal = tt::data_path("bmpsuite/g/pal8.bmp");
    // The file is a readable picture, so the refusal comes from the step: a crop takes no second
    // picture.
    EXPECT_EQ(read_second_record(pal.c_str(), RecordStep::crop, &second), PicStatus::bad_argument);
}

} // namespace
