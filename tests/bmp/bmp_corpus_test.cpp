// Writes the fuzz seed corpus when TIVRA_WRITE_CORPUS names a folder
// (fuzz/corpus/bmp_read); otherwise checks that every seed reads.
#include "bmp/bmp.h"
#include "support/bmp_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

TEST(BmpCorpus, SeedsReadAndAreWrittenOnRequest) {
    const char *folder = std::getenv("TIVRA_WRITE_CORPUS");
    auto seeds = bmpfix::seed_files();
    // Pictures written by the writer itself: every depth it writes.
#if !defined(_WIN32) // open_memstream is POSIX-only
    for (int bits : {1, 4, 8, 24}) {
        tt::Pic pic;
        tt::make_picture(pic.get(), 6, 5, bits);
        char *data = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&data, &size);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(bmp_write(out, pic.get()), PicStatus::ok);
        std::fclose(out);
        seeds.emplace_back("written" + std::to_string(bits) + ".bmp", tt::Bytes(data, data + size));
        std::free(data);
    }
#endif
    for (const auto &[name, bytes] : seeds) {
        SCOPED_TRACE(name);
        tt::Pic pic;
        EXPECT_EQ(bmpfix::read_bmp(bytes, pic.get()), PicStatus::ok);
        if (folder != nullptr)
            tt::write_file((std::filesystem::path(folder) / name).string(), bytes);
    }
}
