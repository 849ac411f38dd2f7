// File-to-file turns, tilts, crops and more write their result as they make it.
// Whatever way a call takes, the file, the progress reports and the record
// left must be those of the in-memory operation followed by a save.
#include "bmp/bmp.h"
#include "colour/colour.h"
#include "core/alloc.h"
#include "core/budget.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"
#include "geometry/geometry.h"
#include "support/api.h"
#include "support/colour.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using FileCall = std::function<PicRecord *(const char *, const char *, PicRecord *)>;
using Step = std::function<PicResult(PicRecord *)>;

struct Case {
    std::string name;
    int width, height, bits;
    FileCall call;
    Step step;
    tt::Bytes pixels = {}; // of the input: none for the made pattern
};

struct Outcome {
    bool has_file = false;
    tt::Bytes file;
    tt::Calls progress;
    int width = 0, height = 0, bits = 0, colours = 0;
    PicStatus status = PicStatus::ok;
};

void finish(Outcome *o, const PicRecord *pic, const std::string &out) {
    o->progress = tt::progress_calls();
    o->width = pic->width;
    o->height = pic->height;
    o->bits = pic->bits;
    o->colours = pic->colours;
    o->has_file = std::filesystem::exists(out);
    if (o->has_file) o->file = tt::read_file(out);
}

// The whole way: read, the operation, save.
Outcome expected(const Case &c, const std::string &in, const std::string &out) {
    Outcome o;
    std::filesystem::remove(out);
    tt::Pic pic;
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    const PicResult read = bmp_load(in.c_str(), pic.get());
    if (read.ok() && pic->pixels != nullptr) {
        const PicResult stepped = c.step(pic.get());
        const PicResult saved = bmp_save(out.c_str(), pic.get());
        o.status = !saved.ok() ? saved.status : stepped.status;
    } else {
        o.status = read.ok() ? PicStatus::no_picture : read.status;
    }
    finish(&o, pic.get(), out);
    return o;
}

Outcome file_to_file(const Case &c, const std::string &in, const std::string &out) {
    Outcome o;
    std::filesystem::remove(out);
    tt::Pic pic;
    pic->progress = tt::record_progress;
    tt::progress_calls().clear();
    c.call(in.c_str(), out.c_str(), pic.get());
    o.status = pic_last_status();
    finish(&o, pic.get(), out);
    return o;
}

FileCall quarter() {
    return [](auto i, auto o, auto p) { return bmprocess(i, o, p, 0); };
}
FileCall tilt(int degrees) {
    return [degrees](auto i, auto o, auto p) { return bmprotate(i, o, p, degrees); };
}
FileCall grey() {
    return [](auto i, auto o, auto p) { return bmprocess(i, o, p, 3); };
}
FileCall quantise() {
    return [](auto i, auto o, auto p) { return bmprocess(i, o, p, 102); };
}
// As the file call quantises: palette pictures are widened to 24 bits first.
Step quantised() {
    return [](PicRecord *p) {
        if (p->bits != 24) {
            const PicResult widened = pic_expand_any(p);
            if (p->bits != 24) return widened;
        }
        return pic_quantise(p);
    };
}
// Random 24-bit pixels: more colours than the palette holds, so that the
// coarse sampling passes fill it.
tt::Bytes noise(int width, int height, uint32_t seed) {
    ct::Random random{seed};
    tt::Bytes px(size_t(width) * size_t(height) * 3);
    for (uint8_t &b : px)
        b = random.byte();
    return px;
}
FileCall resize(int w, int h) {
    return [=](auto i, auto o, auto p) { return bmpresize(i, o, p, w, h); };
}
Step resized(int w, int h) {
    return [=](PicRecord *p) { return pic_resize(p, w, h); };
}
FileCall crop(int x, int y, int w, int h) {
    return [=](auto i, auto o, auto p) { return bmpcrop(i, o, p, x, y, w, h); };
}

std::vector<Case> cases() {
    std::vector<Case> all;
    const Step turn = [](PicRecord *p) { return pic_rotate_quarter(p); };
    // Sizes around the turn's 64-pixel tiles and the writer's batches.
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {63, 65}, {65, 130}, {130, 3}, {200, 70}};
    for (int bits : {4, 8, 24})
        for (const auto &s : sizes)
            all.push_back({"quarter", s[0], s[1], bits, quarter(), turn});
    // Every angle bmprotate takes, on a picture whose lifts and pushes
    // reach across several rows and columns; 45 degrees (tan just below 1)
    // is one where the rows must come from the whole walk.
    for (int degrees = 0; degrees < 90; ++degrees)
        all.push_back({"tilt " + std::to_string(degrees), 37, 23, 24, tilt(degrees),
                       [degrees](PicRecord *p) { return pic_rotate_angle(p, degrees); }});
    for (int bits : {4, 8})
        for (int degrees : {1, 30, 45, 60, 89})
            all.push_back({"tilt " + std::to_string(degrees), 41, 17, bits, tilt(degrees),
                           [degrees](PicRecord *p) { return pic_rotate_angle(p, degrees); }});
    for (const auto &s : sizes)
        for (int degrees : {0, 13, 77})
            all.push_back({"tilt " + std::to_string(degrees), s[0], s[1], 24, tilt(degrees),
                           [degrees](PicRecord *p) { return pic_rotate_angle(p, degrees); }});
    for (int bits : {1, 4, 8, 24})
        for (const auto &s : sizes)
            all.push_back(
                {"grey", s[0], s[1], bits, grey(), [](PicRecord *p) { return pic_to_grey(p); }});
    struct Rect {
        int x, y, w, h;
    };
    const Rect rects[] = {
        {0, 0, 40, 30}, {3, 5, 1, 1}, {8, 1, 17, 28}, {39, 29, 1, 1}, {16, 0, 24, 30}};
    // Sampled rows: shrinking, growing (8 bits only: 24-bit pictures that
    // grow are averaged), one row or column, the same size.
    const int new_sizes[][2] = {{10, 7}, {1, 1}, {37, 1}, {1, 23}, {50, 40}, {37, 23}, {36, 30}};
    for (int bits : {4, 8, 24})
        for (const auto &n : new_sizes)
            all.push_back({"resize to " + std::to_string(n[0]) + "x" + std::to_string(n[1]), 37, 23,
                           bits, resize(n[0], n[1]), resized(n[0], n[1])});
    // Rows so long that the writer asks for a few at a time.
    all.push_back({"resize", 40000, 9, 24, resize(1000, 5), resized(1000, 5)});
    for (int bits : {8, 24}) {
        all.push_back(
            {"grey", 40000, 9, bits, grey(), [](PicRecord *p) { return pic_to_grey(p); }});
        all.push_back({"crop", 40000, 9, bits, crop(3, 1, 39990, 7),
                       [](PicRecord *p) { return pic_crop(p, 3, 1, 39990, 7); }});
    }
    // The quantiser's rows are read twice in batches of about 1 MiB, each
    // with the two rows below it: rows of 40000 pixels make batches of 8.
    for (const auto &s : sizes)
        all.push_back({"quantise", s[0], s[1], 24, quantise(), quantised()});
    for (const auto &s :
         {std::pair{1, 2}, {2, 2}, {3, 2}, {2, 3}, {1, 3}, {700, 500}, {40000, 9}, {40000, 40}})
        all.push_back({"quantise noise", s.first, s.second, 24, quantise(), quantised(),
                       noise(s.first, s.second, 7)});
    all.push_back({"quantise", 40000, 9, 24, quantise(), quantised()});
    for (int bits : {1, 4, 8, 24})
        for (const Rect &r : rects)
            all.push_back({"crop", 40, 30, bits, crop(r.x, r.y, r.w, r.h),
                           [r](PicRecord *p) { return pic_crop(p, r.x, r.y, r.w, r.h); }});
    return all;
}

std::string label(const Case &c) {
    return c.name + " of " + std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
           std::to_string(c.bits);
}

void expect_same(const Outcome &want, const Outcome &have, const std::string &what) {
    EXPECT_EQ(have.status, want.status) << what;
    EXPECT_EQ(have.has_file, want.has_file) << what;
    EXPECT_EQ(have.bits, want.bits) << what;
    EXPECT_EQ(have.colours, want.colours) << what;
    EXPECT_TRUE(have.file == want.file) << what << ": files differ";
    EXPECT_EQ(have.progress, want.progress)
        << what << ": " << tt::show(have.progress) << " against " << tt::show(want.progress);
    EXPECT_EQ(have.width, want.width) << what;
    EXPECT_EQ(have.height, want.height) << what;
}

// The same rows stored top row first: negative height, rows reversed.
tt::Bytes top_down_of(const tt::Bytes &file, int width, int height, int bits) {
    tt::Bytes flipped = file;
    const size_t offset = size_t(file[10]) | size_t(file[11]) << 8;
    const auto stored_row = size_t(pic_padded_stride(bits, width));
    for (size_t r = 0; r < size_t(height); ++r)
        std::memcpy(&flipped[offset + r * stored_row],
                    &file[offset + (size_t(height) - 1 - r) * stored_row], stored_row);
    tt::put32(flipped, 22, uint32_t(-height));
    return flipped;
}

TEST(MadeWhileWritten, FilesProgressAndRecordMatchTheOperation) {
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp"), want = dir.file("want.bmp"),
                      out = dir.file("out.bmp");
    for (const Case &c : cases()) {
        ASSERT_TRUE(apitest::save_bmp(in, c.width, c.height, c.bits, c.pixels)) << label(c);
        expect_same(expected(c, in, want), file_to_file(c, in, out), label(c));
        tt::write_file(in, top_down_of(tt::read_file(in), c.width, c.height, c.bits));
        expect_same(expected(c, in, want), file_to_file(c, in, out), label(c) + ", top row first");
    }
}

TEST(MadeWhileWritten, SuiteFilesOfEveryKindGiveTheSameOutcome) {
    // Compressed, 16-, 32- and 64-bit, top-down, short and broken files:
    // rows made from a picture read whole, rows read as written, or the
    // whole way, as each file allows.
    tt::TempDir dir;
    const std::string want = dir.file("want.bmp"), out = dir.file("out.bmp");
    const Case operations[] = {
        {"quarter", 0, 0, 0, quarter(), [](PicRecord *p) { return pic_rotate_quarter(p); }},
        {"tilt 30", 0, 0, 0, tilt(30), [](PicRecord *p) { return pic_rotate_angle(p, 30); }},
        {"grey", 0, 0, 0, grey(), [](PicRecord *p) { return pic_to_grey(p); }},
        {"crop", 0, 0, 0, crop(8, 3, 20, 10),
         [](PicRecord *p) { return pic_crop(p, 8, 3, 20, 10); }},
        {"resize", 0, 0, 0, resize(20, 10), resized(20, 10)},
        {"quantise", 0, 0, 0, quantise(), quantised()},
    };
    int files = 0;
    for (const char *folder : {"g", "q", "b"}) {
        for (const auto &entry : std::filesystem::directory_iterator(
                 tt::data_path(std::string("bmpsuite/") + folder))) {
            if (entry.path().extension() != ".bmp") continue;
            ++files;
            const std::string in = entry.path().string();
            for (const Case &c : operations)
                expect_same(expected(c, in, want), file_to_file(c, in, out), c.name + " of " + in);
        }
    }
    EXPECT_GT(files, 80);
}

TEST(MadeWhileWritten, ATightLimitGivesTheSameFilesAndRefusals) {
    // Under these limits a call has no room to spare for a made result:
    // the operation then runs whole, turning what fits and refusing the rest.
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp"), want = dir.file("want.bmp"),
                      out = dir.file("out.bmp");
    const Case rows[] = {
        {"quarter", 60, 40, 24, quarter(), [](PicRecord *p) { return pic_rotate_quarter(p); }},
        {"tilt 30", 60, 40, 24, tilt(30), [](PicRecord *p) { return pic_rotate_angle(p, 30); }},
        {"crop", 60, 40, 24, crop(5, 5, 50, 30),
         [](PicRecord *p) { return pic_crop(p, 5, 5, 50, 30); }},
        {"grey", 60, 40, 24, grey(), [](PicRecord *p) { return pic_to_grey(p); }},
        {"resize", 60, 40, 24, resize(30, 20), resized(30, 20)},
        {"quantise", 60, 40, 24, quantise(), quantised()},
    };
    for (const Case &c : rows) {
        ASSERT_TRUE(apitest::save_bmp(in, c.width, c.height, c.bits));
        for (const char *limit : {"5000", "20000", "64K", "1M", "2M"}) {
            const std::string what = label(c) + " under " + limit;
            Outcome whole;
            {
                // One budget for read, operation and write, as the call has.
                const apitest::EnvSetting setting("TIVRA_MAX_PIXEL_BYTES", std::string(limit));
                PicBudgetScope budget;
                whole = expected(c, in, want);
            }
            const apitest::EnvSetting setting("TIVRA_MAX_PIXEL_BYTES", std::string(limit));
            expect_same(whole, file_to_file(c, in, out), what);
        }
    }
}

TEST(MadeWhileWritten, EveryFailedAllocationLeavesAWholeFileOrNone) {
    tt::TempDir dir;
    const std::string in = dir.file("in.bmp"), want = dir.file("want.bmp"),
                      out = dir.file("out.bmp");
    const Case rows[] = {
        {"quarter", 70, 33, 24, quarter(), [](PicRecord *p) { return pic_rotate_quarter(p); }},
        {"tilt 30", 70, 33, 8, tilt(30), [](PicRecord *p) { return pic_rotate_angle(p, 30); }},
        {"crop", 70, 33, 24, crop(1, 2, 60, 30),
         [](PicRecord *p) { return pic_crop(p, 1, 2, 60, 30); }},
        {"grey", 70, 33, 24, grey(), [](PicRecord *p) { return pic_to_grey(p); }},
        {"resize", 70, 33, 8, resize(80, 20), resized(80, 20)},
        {"quantise", 70, 33, 24, quantise(), quantised()},
    };
    // On two threads the turn's batches are written behind (a second buffer).
    for (const int threads : {1, 2}) {
        pic_set_thread_count(threads);
        for (const Case &c : rows) {
            ASSERT_TRUE(apitest::save_bmp(in, c.width, c.height, c.bits));
            const tt::Bytes as_read = tt::read_file(in);
            const tt::Bytes made = expected(c, in, want).file;
            std::filesystem::remove(want);
            const long before = pic_alloc_count();
            file_to_file(c, in, out);
            const long allocations = pic_alloc_count() - before;
            ASSERT_GT(allocations, 0);
            for (long n = 1; n <= allocations + 1; ++n) {
                std::filesystem::remove(out);
                pic_fail_alloc_at(n);
                const Outcome o = file_to_file(c, in, out);
                pic_fail_alloc_at(0);
                const std::string what = label(c) + ", threads " + std::to_string(threads) +
                                         ", allocation " + std::to_string(n) + " failing";
                if (o.status == PicStatus::ok) {
                    EXPECT_TRUE(o.file == made) << what;
                } else {
                    EXPECT_TRUE(o.file.empty() || o.file == as_read) << what;
                }
                EXPECT_EQ(apitest::entries(dir.path.string()).size(), o.file.empty() ? 1u : 2u)
                    << what;
            }
        }
    }
    pic_set_thread_count(0);
}

} // namespace
