// Every export called from several threads at once, each thread on its own
// records and files: what each thread gets must be what the same calls give
// on one thread alone. The two-picture functions' second record and the
// 1-bit dither's generator are per thread, so a thread's outputs do not
// depend on what the others are doing.
#include "support/api.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int thread_count = 8;
constexpr int rounds = 3;

// The inputs of one thread, in a folder of its own.
struct Inputs {
    tt::TempDir dir;
    std::string photo = dir.file("photo.bmp");   // 24-bit
    std::string indexed = dir.file("index.bmp"); // 8-bit
    std::string small = dir.file("small.bmp");   // 24-bit, smaller: overlay and palette
    Inputs() {
        EXPECT_TRUE(apitest::save_bmp(photo, 37, 23, 24));
        EXPECT_TRUE(apitest::save_bmp(indexed, 29, 17, 8));
        EXPECT_TRUE(apitest::save_bmp(small, 11, 7, 8));
    }
};

// What one thread's calls left behind, in call order: output files, blocks
// and the record fields each call hands back, as bytes.
using Outcome = std::vector<tt::Bytes>;

tt::Bytes record_fields(const PicRecord *pic) {
    const int fields[] = {pic->width, pic->height, pic->bits, pic->colours, pic->variant};
    tt::Bytes bytes(sizeof fields + sizeof pic->palette + sizeof pic->description);
    std::memcpy(bytes.data(), fields, sizeof fields);
    std::memcpy(bytes.data() + sizeof fields, pic->palette, sizeof pic->palette);
    std::memcpy(bytes.data() + sizeof fields + sizeof pic->palette, pic->description,
                sizeof pic->description);
    return bytes;
}

tt::Bytes block_bytes(const void *block, size_t size) {
    if (block == nullptr) return {};
    const auto *p = static_cast<const uint8_t *>(block);
    return tt::Bytes(p, p + size);
}

// Size of a packed DIB block: header, palette and padded rows.
size_t dib_size(const void *block) {
    const auto *p = static_cast<const uint8_t *>(block);
    auto get32 = [&](int at) {
        return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
               uint32_t(p[at + 3]) << 24;
    };
    const uint32_t header = get32(0);
    const int32_t width = static_cast<int32_t>(get32(4));
    const int32_t height = static_cast<int32_t>(get32(8));
    const uint32_t bits = uint32_t(p[14]) | uint32_t(p[15]) << 8;
    const uint32_t used = get32(32);
    const uint32_t palette = bits <= 8 ? (used != 0 ? used : 1u << bits) * 4 : 0;
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    return header + palette + stride * static_cast<size_t>(height < 0 ? -height : height);
}

// Every export once, on the thread's own files; the second records that
// bmpremap, bmpinsert and bmpmerge return must be this thread's own one.
void run_every_export(const Inputs &in, int round, Outcome *outcome, const PicRecord **second) {
    auto out = [&](const std::string &name) {
        return in.dir.file("r" + std::to_string(round) + "-" + name);
    };
    auto keep_file = [&](const std::string &path) { outcome->push_back(tt::read_file(path)); };
    auto keep_int = [&](int value) {
        tt::Bytes bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        outcome->push_back(bytes);
    };
    auto keep_second = [&](const PicRecord *returned) {
        if (*second == nullptr) *second = returned;
        EXPECT_EQ(returned, *second) << "the second record moved within one thread";
        outcome->push_back(record_fields(returned));
    };

    // Identification and the catalogue.
    keep_int(Pic_Valid(in.photo.c_str()));
    keep_int(Pic_ValidExt(in.indexed.c_str(), 1));
    keep_int(Pic_ExtValid("bmp"));
    {
        tt::Pic probe;
        keep_int(checkbmp(in.photo.c_str(), probe.get()));
        outcome->push_back(record_fields(probe.get()));
    }
    keep_int(Pic_Count());
    keep_int(Pic_GetSaveFormat(3));
    for (int row = 0; row < 3; ++row)
        for (const char *text :
             {Pic_Description(row), Pic_Pattern(row), Pic_Extension(row), Pic_Copyright(row)})
            outcome->push_back(block_bytes(text, text != nullptr ? std::strlen(text) : 0));
    outcome->push_back(block_bytes(Pic_Extensions(), std::strlen(Pic_Extensions())));
    outcome->push_back(block_bytes(Pic_GetSaveFormats(), std::strlen(Pic_GetSaveFormats())));
    {
        tt::Pic work;
        keep_int(tivraver(work.get()));
    }

    // In memory: read, convert, crop, turn, write.
    {
        tt::Pic pic;
        keep_int(Pic_Read(in.indexed.c_str(), pic.get(), 0, 0));
        Pic_RGB24(pic.get());
        Pic_Crop(pic.get(), 2, 3, 20, 11);
        Pic_Rotate(pic.get());
        Pic_Dither(pic.get());
        outcome->push_back(tt::pixel_bytes(pic.get()));
        outcome->push_back(record_fields(pic.get()));
        std::string target = out("written.gif");
        target.resize(target.size() + 8);
        keep_int(Pic_Write(target.data(), pic.get(), 1, 0));
        keep_file(target.c_str());
    }
    {
        tt::Pic pic;
        keep_int(Pic_Read_Alpha(in.photo.c_str(), pic.get()));
        outcome->push_back(tt::pixel_bytes(pic.get()));
    }

    // Conversions, file to file.
    {
        tt::Pic pic;
        std::string target = out("converted.png");
        target.resize(target.size() + 8);
        keep_int(Pic_Convert(in.photo.c_str(), target.data(), pic.get(), 0, 0, 1, 0));
        keep_file(target.c_str());
        std::string any = out("anys.png");
        any.resize(any.size() + 8);
        keep_int(bmptoanys(in.indexed.c_str(), any.data(), pic.get(), 1, 0));
        keep_file(any.c_str());
        keep_int(anyto256(in.photo.c_str(), out("256.bmp").c_str(), pic.get(), 0, 0));
        keep_file(out("256.bmp"));
        keep_int(anytogrey(in.photo.c_str(), out("grey.bmp").c_str(), pic.get(), 0, 0));
        keep_file(out("grey.bmp"));
        keep_int(anytobmps(in.indexed.c_str(), out("bmps.bmp").c_str(), pic.get(), 0, 0));
        keep_file(out("bmps.bmp"));
        keep_int(anytoalpha(in.photo.c_str(), out("alpha.bmp").c_str(), pic.get()));
        keep_file(out("alpha.bmp"));
    }

    // BMP file to BMP file: one picture, then two.
    {
        tt::Pic pic;
        for (int code : {0, 2, 3, 102, 104, 104, 106, 201, 1, 17, 25}) {
            const std::string name = out("code" + std::to_string(code) + ".bmp");
            EXPECT_EQ(bmprocess(in.photo.c_str(), name.c_str(), pic.get(), code), pic.get());
            keep_file(name);
        }
        bmprocess(in.indexed.c_str(), out("mono8.bmp").c_str(), pic.get(), 104);
        keep_file(out("mono8.bmp"));
        bmpprocess(in.photo.c_str(), out("adjust.bmp").c_str(), pic.get(), 10, -5, 3, 7, 20);
        keep_file(out("adjust.bmp"));
        bmpresize(in.photo.c_str(), out("up.bmp").c_str(), pic.get(), 61, 40);
        keep_file(out("up.bmp"));
        bmpresize(in.indexed.c_str(), out("down.bmp").c_str(), pic.get(), 13, 9);
        keep_file(out("down.bmp"));
        bmprotate(in.photo.c_str(), out("tilt.bmp").c_str(), pic.get(), 23);
        keep_file(out("tilt.bmp"));
        bmpcrop(in.photo.c_str(), out("crop.bmp").c_str(), pic.get(), 3, 4, 20, 10);
        keep_file(out("crop.bmp"));
        bmpsharpen(in.photo.c_str(), out("sharp.bmp").c_str(), pic.get(), 3.5);
        keep_file(out("sharp.bmp"));

        keep_second(
            bmpremap(in.photo.c_str(), out("remap.bmp").c_str(), pic.get(), in.indexed.c_str()));
        keep_file(out("remap.bmp"));
        keep_second(bmpinsert(in.photo.c_str(), out("insert.bmp").c_str(), pic.get(),
                              in.small.c_str(), 5, -2));
        keep_file(out("insert.bmp"));
        keep_second(
            bmpmerge(in.indexed.c_str(), out("merge.bmp").c_str(), pic.get(), in.photo.c_str()));
        keep_file(out("merge.bmp"));
        // A second file that cannot be read: the palette and sizes this
        // thread's earlier calls left in its second record carry over.
        keep_second(bmpremap(in.photo.c_str(), out("remap-kept.bmp").c_str(), pic.get(),
                             out("missing.bmp").c_str()));
        keep_file(out("remap-kept.bmp"));
        keep_second(bmpinsert(in.photo.c_str(), out("insert-none.bmp").c_str(), pic.get(),
                              out("missing.bmp").c_str(), 1, 1));
        keep_file(out("insert-none.bmp"));
    }

    // Blocks in global memory.
    {
        tt::Pic pic;
        void *dib = LoadAsDIB(in.photo.c_str(), pic.get());
        outcome->push_back(block_bytes(dib, dib != nullptr ? dib_size(dib) : 0));
        FreeBitmapMemory(dib);
        void *dib2 = LoadAsDIB2(in.indexed.c_str(), pic.get(), 0, 0);
        outcome->push_back(block_bytes(dib2, dib2 != nullptr ? dib_size(dib2) : 0));
        FreeBitmapMemory(dib2);
        void *image = LoadAsBitmap(in.indexed.c_str(), pic.get());
        keep_int(pic->variant); // the file image's length
        outcome->push_back(block_bytes(image, image != nullptr ? size_t(pic->variant) : 0));
        FreeBitmapMemory(image);
    }
}

// `rounds` rounds of every export on a thread of its own, started fresh, as
// each worker below is.
std::vector<Outcome> rounds_on_new_thread(const Inputs &in) {
    std::vector<Outcome> outcomes(rounds);
    std::thread worker([&] {
        const PicRecord *second = nullptr;
        for (int r = 0; r < rounds; ++r)
            run_every_export(in, r, &outcomes[static_cast<size_t>(r)], &second);
    });
    worker.join();
    return outcomes;
}

void expect_threads_match_one(const char *setting) {
    const apitest::EnvSetting threads(
        "TIVRA_THREADS", setting != nullptr ? std::optional<std::string>(setting) : std::nullopt);
    const apitest::TempEnv temp; // LoadAsBitmap: every thread in one folder
    const Inputs alone;
    const std::vector<Outcome> want = rounds_on_new_thread(alone);

    std::vector<Inputs> inputs(thread_count);
    std::vector<std::vector<Outcome>> got(thread_count, std::vector<Outcome>(rounds));
    std::vector<const PicRecord *> seconds(thread_count, nullptr);
    std::vector<std::thread> workers;
    for (int t = 0; t < thread_count; ++t)
        workers.emplace_back([&, t] {
            const auto i = static_cast<size_t>(t);
            for (int r = 0; r < rounds; ++r)
                run_every_export(inputs[i], r, &got[i][static_cast<size_t>(r)], &seconds[i]);
        });
    for (std::thread &worker : workers)
        worker.join();

    for (int t = 0; t < thread_count; ++t) {
        const auto i = static_cast<size_t>(t);
        for (int u = 0; u < t; ++u)
            EXPECT_NE(seconds[i], seconds[static_cast<size_t>(u)])
                << "threads " << u << " and " << t << " share a second record";
        for (size_t r = 0; r < rounds; ++r) {
            ASSERT_EQ(got[i][r].size(), want[r].size());
            for (size_t k = 0; k < want[r].size(); ++k)
                EXPECT_EQ(got[i][r][k], want[r][k])
                    << "thread " << t << ", round " << r << ", output " << k;
        }
    }
    for (const std::string &name : apitest::entries(temp.dir.path.string()))
        EXPECT_NE(name.rfind("~qx_", 0), 0u) << "LoadAsBitmap left " << name;
}

// A progress callback that calls one of the two-picture functions meets the
// record the thread's own calls use.
const PicRecord *second_in_callback = nullptr;
const Inputs *callback_inputs = nullptr;

void merge_from_progress(int, int) {
    if (second_in_callback != nullptr || callback_inputs == nullptr) return;
    tt::Pic inner;
    second_in_callback =
        bmpmerge(callback_inputs->small.c_str(), callback_inputs->dir.file("inner.bmp").c_str(),
                 inner.get(), callback_inputs->photo.c_str());
}

TEST(Threads, AProgressCallbackMeetsItsThreadsSecondRecord) {
    const Inputs in;
    callback_inputs = &in;
    second_in_callback = nullptr;
    std::thread([&] {
        tt::Pic pic;
        pic->progress = merge_from_progress;
        bmprocess(in.photo.c_str(), in.dir.file("grey.bmp").c_str(), pic.get(), 3);
        tt::Pic again;
        const PicRecord *own = bmpmerge(in.photo.c_str(), in.dir.file("merged.bmp").c_str(),
                                        again.get(), in.small.c_str());
        EXPECT_EQ(second_in_callback, own);
        const tt::Bytes inner = tt::read_file(in.dir.file("inner.bmp"));
        EXPECT_TRUE(inner.size() > 2 && inner[0] == 'B' && inner[1] == 'M');
    }).join();
    callback_inputs = nullptr;
}

TEST(Threads, EveryExportOnEightThreadsGivesWhatOneThreadGives) {
    expect_threads_match_one(nullptr);
}

TEST(Threads, EveryExportOnEightThreadsWithBandsGivesWhatOneThreadGives) {
    expect_threads_match_one("3");
}

} // namespace
