// Blocks written on a thread of their own while the next one is made.
#include "core/fileio.h"
#include "core/parallel.h"
#include "core/write_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr size_t block_bytes = 100000;

// Sets this thread's count for the life of the object.
struct Threads {
    explicit Threads(int n) { pic_set_thread_count(n); }
    ~Threads() { pic_set_thread_count(0); }
    Threads(const Threads &) = delete;
    Threads &operator=(const Threads &) = delete;
};

// Hands over `count` blocks from two buffers taking turns, block k made of
// byte k, as a writer does; false at the first refusal.
bool write_blocks(PicWriteBehind *w, int count) {
    std::vector<unsigned char> buffers[2] = {std::vector<unsigned char>(block_bytes),
                                             std::vector<unsigned char>(block_bytes)};
    for (int k = 0; k < count; ++k) {
        std::vector<unsigned char> &block = buffers[k & 1];
        std::fill(block.begin(), block.end(), static_cast<unsigned char>(k));
        if (!pic_write_behind(w, block.data(), block.size())) return false;
    }
    return pic_write_behind_finish(w);
}

// A temporary file written without a buffer of its own, so each block
// is one write.
FILE *unbuffered_temp() {
    FILE *stream = std::tmpfile();
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

std::vector<unsigned char> read_back(FILE *stream) {
    std::vector<unsigned char> bytes;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;)
        bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

TEST(WriteBehind, BlocksReachTheStreamInTheirOrder) {
    const Threads threads(2);
    FILE *stream = unbuffered_temp();
    ASSERT_NE(stream, nullptr);
    PicWriteBehind w;
    ASSERT_TRUE(pic_write_behind_start(&w, stream));
    const long before = pic_write_count();
    ASSERT_TRUE(write_blocks(&w, 7));
    EXPECT_EQ(pic_write_count() - before, 7);
    const std::vector<unsigned char> bytes = read_back(stream);
    std::fclose(stream);
    ASSERT_EQ(bytes.size(), 7 * block_bytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], i / block_bytes) << "byte " << i;
}

TEST(WriteBehind, OneThreadStartsNothing) {
    const Threads threads(1);
    PicWriteBehind w;
    EXPECT_FALSE(pic_write_behind_start(&w, stdout));
    EXPECT_FALSE(w.thread.joinable());
}

TEST(WriteBehind, FailuresAreReportedWithTheirReason) {
    const Threads threads(2);
    // An armed write fails on the calling thread, before its block is
    // handed over: the blocks before it are written, none after.
    {
        FILE *stream = unbuffered_temp();
        ASSERT_NE(stream, nullptr);
        PicWriteBehind w;
        ASSERT_TRUE(pic_write_behind_start(&w, stream));
        pic_fail_write_at(3);
        errno = 0;
        EXPECT_FALSE(write_blocks(&w, 5));
        EXPECT_EQ(errno, ENOSPC);
        pic_fail_write_at(0);
        EXPECT_TRUE(pic_write_behind_finish(&w));
        EXPECT_EQ(read_back(stream).size(), 2 * block_bytes);
        std::fclose(stream);
    }
#if !defined(_WIN32)
    // A write failing on the writing thread reaches the next call.
    if (std::filesystem::exists("/dev/full")) {
        FILE *stream = std::fopen("/dev/full", "wb");
        ASSERT_NE(stream, nullptr);
        std::setvbuf(stream, nullptr, _IONBF, 0);
        PicWriteBehind w;
        ASSERT_TRUE(pic_write_behind_start(&w, stream));
        unsigned char block[16] = {};
        EXPECT_TRUE(pic_write_behind(&w, block, sizeof block));
        errno = 0;
        EXPECT_FALSE(pic_write_behind(&w, block, sizeof block));
        EXPECT_EQ(errno, ENOSPC);
        errno = 0;
        EXPECT_FALSE(pic_write_behind_finish(&w));
        EXPECT_EQ(errno, ENOSPC);
        std::fclose(stream);
    }
#endif
}

} // namespace
