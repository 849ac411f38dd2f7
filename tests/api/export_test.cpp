// Packed DIBs and BMP file images in global memory.
#include "api/api.h"
#include "core/alloc.h"
#include "core/record.h"
#include "support/api.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

uint32_t le32(const unsigned char *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t le16(const unsigned char *p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

struct DibCase {
    const char *name;
    int width, height, bits;
    int want_bits;      // biBitCount and the record's bits afterwards
    size_t want_stride; // bytes per stored row
    int want_colours;   // colour-table entries
};

// Checks the block against the picture it was packed from (`before`, taken
// before packing): header, colour table, rows bottom first with zero fill.
void expect_dib(const DibCase &c, const unsigned char *block, const tt::Snapshot &before) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(le32(block + 0), 40u);
    EXPECT_EQ(le32(block + 4), static_cast<uint32_t>(c.width));
    EXPECT_EQ(le32(block + 8), static_cast<uint32_t>(c.height))
        << "positive height: bottom row first";
    EXPECT_EQ(le16(block + 12), 1u);
    EXPECT_EQ(le16(block + 14), static_cast<uint32_t>(c.want_bits));
    for (int at = 16; at < 40; at += 4) {
        if (at == 32) continue;
        EXPECT_EQ(le32(block + at), 0u) << "offset " << at;
    }
    // The table's length is given only where a reader would assume another.
    const int assumed = c.want_bits <= 8 ? 1 << c.want_bits : 0;
    EXPECT_EQ(le32(block + 32), c.want_colours == assumed ? 0u : uint32_t(c.want_colours));
    const unsigned char *table = block + 40;
    for (int i = 0; i < c.want_colours; ++i) {
        const unsigned char *e = table + 4 * i;
        const unsigned char *rgb = before.rec.palette[i];
        ASSERT_TRUE(e[0] == rgb[2] && e[1] == rgb[1] && e[2] == rgb[0] && e[3] == 0)
            << "entry " << i;
    }
    const unsigned char *rows = table + 4 * c.want_colours;
    const size_t data = static_cast<size_t>(pic_row_bytes(c.bits, c.width));
    for (int y = 0; y < c.height; ++y) {
        const unsigned char *stored = rows + static_cast<size_t>(y) * c.want_stride;
        const unsigned char *src =
            before.pixels.data() + static_cast<size_t>(c.height - 1 - y) * data;
        for (size_t i = 0; i < data; ++i) {
            unsigned char want = src[i];
            if (c.bits == 24) want = src[i / 3 * 3 + 2 - i % 3]; // B, G, R from R, G, B
            ASSERT_EQ(stored[i], want) << "stored row " << y << " byte " << i;
        }
        for (size_t i = data; i < c.want_stride; ++i)
            ASSERT_EQ(stored[i], 0) << "fill, stored row " << y << " byte " << i;
    }
    // The block reaches 1024 bytes past the rows (ASan reports a short block).
    const size_t size = 40 + 4 * static_cast<size_t>(c.want_colours) +
                        c.want_stride * static_cast<size_t>(c.height) + 1024;
    volatile unsigned char last = block[size - 1];
    (void)last;
}

const DibCase dib_cases[] = {
    {"24-bit 3x2: 12 x 2 + 1064 = 1088 bytes", 3, 2, 24, 24, 12, 0},
    {"24-bit width 1: B, G, R and one zero", 1, 3, 24, 24, 4, 0},
    {"1-bit width 1: one byte and three zeros", 1, 3, 1, 1, 4, 2},
    {"1-bit width 33", 33, 2, 1, 1, 8, 2},
    {"8-bit width 5: stride 8, 256 entries", 5, 3, 8, 8, 8, 256},
    {"4-bit width 3: packed as 8-bit, 16 entries", 3, 4, 4, 8, 4, 16},
    {"8-bit of 40 colours: 40 entries", 6, 2, 8, 8, 8, 40},
};

TEST(PackDib, LayoutByDepth) {
    for (const DibCase &c : dib_cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, c.bits);
        if (c.bits == 8) pic->colours = c.want_colours;
        const tt::Snapshot before = tt::snapshot(pic.get());
        void *block = nullptr;
        EXPECT_TRUE(pic_pack_dib(pic.get(), &block).ok()) << c.name;
        ASSERT_NE(block, nullptr) << c.name;
        expect_dib(c, static_cast<const unsigned char *>(block), before);
        EXPECT_EQ(pic->bits, c.want_bits) << c.name;
        FreeBitmapMemory(block);
    }
}

// Found by fault injection: packing flipped the record's rows through a
// temporary row, and when that allocation failed the block came out with
// its rows top first. Every depth must come out bottom row first whatever
// the allocator does.
TEST(PackDib, RowsBottomFirstWhenNoMemoryIsLeft) {
    for (const DibCase &c : dib_cases) {
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, c.bits);
        if (c.bits == 8) pic->colours = c.want_colours;
        const tt::Snapshot before = tt::snapshot(pic.get());
        pic_fail_alloc_at(1);
        void *block = nullptr;
        EXPECT_TRUE(pic_pack_dib(pic.get(), &block).ok()) << c.name;
        pic_fail_alloc_at(0);
        ASSERT_NE(block, nullptr) << c.name;
        expect_dib(c, static_cast<const unsigned char *>(block), before);
        FreeBitmapMemory(block);
    }
}

TEST(LoadAsDib, ReadsPacksAndReleases) {
    tt::TempDir dir;
    const DibCase &c = dib_cases[4]; // 8-bit, 256 colours
    const std::string path = dir.file("pal.bmp");
    ASSERT_TRUE(apitest::save_bmp(path, c.width, c.height, c.bits));
    tt::Pic source;
    ASSERT_TRUE(apitest::load_bmp(path, source.get()));
    const tt::Snapshot before = tt::snapshot(source.get());

    tt::Pic pic;
    void *block = LoadAsDIB(path.c_str(), pic.get());
    ASSERT_NE(block, nullptr);
    expect_dib(c, static_cast<const unsigned char *>(block), before);
    EXPECT_EQ(pic->pixels, nullptr);
    EXPECT_EQ(pic->width, c.width);
    FreeBitmapMemory(block);

    block = LoadAsDIB2(path.c_str(), pic.get(), 7, 9); // options are passed on and ignored
    ASSERT_NE(block, nullptr);
    FreeBitmapMemory(block);
}

TEST(LoadAsDib, UnreadableFilesGiveNull) {
    tt::TempDir dir;
    apitest::write_gif(dir.file("a.gif"));
    const std::string names[] = {dir.file("a.gif"), dir.file("missing.bmp")};
    for (const std::string &name : names) {
        tt::Pic pic;
        EXPECT_EQ(LoadAsDIB(name.c_str(), pic.get()), nullptr) << name;
        EXPECT_EQ(LoadAsDIB2(name.c_str(), pic.get(), 0, 0), nullptr) << name;
        EXPECT_EQ(pic->pixels, nullptr);
    }
    FreeBitmapMemory(nullptr); // does nothing
}

TEST(LoadAsBitmap, GivesTheFileBmpSaveWrites) {
    tt::TempDir dir; // made before TEMP moves: it lives under TEMP
    apitest::TempEnv env;
    const std::string path = dir.file("in.bmp");
    const std::string expected = dir.file("expected.bmp");
    ASSERT_TRUE(apitest::save_bmp(path, 5, 3, 8));
    tt::Pic source;
    ASSERT_TRUE(apitest::load_bmp(path, source.get()));
    ASSERT_TRUE(apitest::save_record(expected, source.get()));
    const tt::Bytes want = tt::read_file(expected);

    tt::Pic pic;
    auto *block = static_cast<unsigned char *>(LoadAsBitmap(path.c_str(), pic.get()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 'B');
    EXPECT_EQ(block[1], 'M');
    ASSERT_EQ(static_cast<size_t>(pic->variant), want.size());
    EXPECT_EQ(std::memcmp(block, want.data(), want.size()), 0);
    volatile unsigned char spare = block[want.size() + 1023]; // 1024 spare bytes follow
    (void)spare;
    EXPECT_EQ(pic->pixels, nullptr);
    FreeBitmapMemory(block);
    EXPECT_TRUE(apitest::entries(env.dir.path.string()).empty());
}

TEST(LoadAsBitmap, UnreadableFilesLeaveNothingBehind) {
    tt::TempDir dir; // made before TEMP moves: it lives under TEMP
    apitest::TempEnv env;
    apitest::write_gif(dir.file("a.gif"));
    const std::string names[] = {dir.file("a.gif"), dir.file("missing.bmp")};
    for (const std::string &name : names) {
        tt::Pic pic;
        EXPECT_EQ(LoadAsBitmap(name.c_str(), pic.get()), nullptr) << name;
        EXPECT_EQ(pic->pixels, nullptr);
        EXPECT_TRUE(apitest::entries(env.dir.path.string()).empty()) << name;
    }
}

#if !defined(_WIN32)
TEST(LoadAsBitmap, NoNameFitsGivesNull) {
    // A temporary directory of 243 characters or more leaves no room for a
    // name, at every length: one too long for the work area never sends the
    // file to another folder.
    tt::TempDir dir;
    const std::string path = dir.file("in.bmp");
    ASSERT_TRUE(apitest::save_bmp(path, 2, 2, 24));
    for (size_t length : {243u, 251u, 255u, 256u, 300u, 4000u}) {
        apitest::EnvSetting temp("TEMP", "/" + std::string(length - 1, 'x'));
        tt::Pic pic;
        EXPECT_EQ(LoadAsBitmap(path.c_str(), pic.get()), nullptr) << length;
        EXPECT_EQ(pic->pixels, nullptr);
    }
}

// A process killed while LoadAsBitmap writes its temporary file leaves
// nothing in the temporary folder where the system makes unnamed files.
TEST(LoadAsBitmap, KilledCallLeavesNothing) {
    tt::TempDir dir; // made before TEMP moves: it lives under TEMP
    apitest::TempEnv env;
#if defined(O_TMPFILE)
    const int probe = ::open(env.dir.path.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed temporary files here";
    ::close(probe);
#else
    GTEST_SKIP() << "no unnamed temporary files on this system";
#endif
    const std::string path = dir.file("in.bmp");
    ASSERT_TRUE(apitest::save_bmp(path, 1000, 1000, 24));
    const std::string folder = env.dir.path.string();
    const pid_t child = ::fork();
    if (child == 0) {
        // Killed the moment one of its descriptors is a file in the
        // temporary folder: the call's temporary file is being written.
        std::thread watcher([&] {
            for (;;) {
                for (int fd = 3; fd < 64; ++fd) {
                    char link[64], target[4096];
                    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                    const ssize_t n = ::readlink(link, target, sizeof target - 1);
                    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(folder, 0) == 0)
                        ::kill(::getpid(), SIGKILL);
                }
            }
        });
        for (int round = 0; round < 10000; ++round) {
            tt::Pic pic;
            FreeBitmapMemory(LoadAsBitmap(path.c_str(), pic.get()));
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(apitest::entries(env.dir.path.string()).empty());
}

TEST(LoadAsBitmap, UnwritableDirectoryGivesNull) {
    tt::TempDir dir;
    const std::string path = dir.file("in.bmp");
    ASSERT_TRUE(apitest::save_bmp(path, 2, 2, 24));
    apitest::EnvSetting temp("TEMP", dir.file("no-such-folder"));
    tt::Pic pic;
    EXPECT_EQ(LoadAsBitmap(path.c_str(), pic.get()), nullptr);
    EXPECT_FALSE(apitest::exists(dir.file("no-such-folder")));
}

#endif

TEST(LoadAsBitmap, ConcurrentCallsUseTheirOwnFiles) {
    tt::TempDir dir; // made before TEMP moves: it lives under TEMP
    apitest::TempEnv env;
    constexpr int threads = 8;
    constexpr int rounds = 6;
    std::vector<tt::Bytes> want(threads);
    for (int t = 0; t < threads; ++t) {
        // Distinct sizes, so a block read from another call's file shows.
        const std::string path = dir.file("in" + std::to_string(t) + ".bmp");
        ASSERT_TRUE(apitest::save_bmp(path, 3 + t, 2 + t, 24));
        want[static_cast<size_t>(t)] = tt::read_file(path);
    }
    std::vector<int> good(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::string path = dir.file("in" + std::to_string(t) + ".bmp");
            const tt::Bytes &expect = want[static_cast<size_t>(t)];
            for (int r = 0; r < rounds; ++r) {
                tt::Pic pic;
                auto *block = static_cast<unsigned char *>(LoadAsBitmap(path.c_str(), pic.get()));
                if (block != nullptr && static_cast<size_t>(pic->variant) == expect.size() &&
                    std::memcmp(block, expect.data(), expect.size()) == 0)
                    ++good[static_cast<size_t>(t)];
                FreeBitmapMemory(block);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(good[static_cast<size_t>(t)], rounds) << "thread " << t;
    EXPECT_TRUE(apitest::entries(env.dir.path.string()).empty());
}

TEST(TempName, PrefixAndFourHexDigits) {
    apitest::TempEnv env;
    char dir_text[256];
    temp_dir(dir_text);
    const std::string dir = dir_text;
    ASSERT_EQ(dir.substr(0, env.dir.path.string().size()), env.dir.path.string());
    char name[260];
    std::vector<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        const int length = temp_name(name, "~qx_", 255);
        ASSERT_EQ(length, static_cast<int>(dir.size() + 8));
        const std::string text = name;
        ASSERT_EQ(text.substr(0, dir.size() + 4), dir + "~qx_");
        for (char ch : text.substr(dir.size() + 4))
            ASSERT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << text;
        seen.push_back(text);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 8) << "names repeat";
    // The number runs from 0 to 32767: 0000 to 7FFF.
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(temp_name(name, "~qx_", 255), static_cast<int>(dir.size() + 8));
        const unsigned long number = std::strtoul(name + dir.size() + 4, nullptr, 16);
        ASSERT_LE(number, 0x7FFFul) << "have " << name << ", want a number up to 7FFF";
    }
    // Length of directory + prefix + 8 must stay below the limit.
    EXPECT_EQ(temp_name(name, "~qx_", static_cast<int>(dir.size() + 12)), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(temp_name(name, "~qx_", static_cast<int>(dir.size() + 13)),
              static_cast<int>(dir.size() + 8));
}

#if !defined(_WIN32)
TEST(TempName, DirectoryFallsBackInOrder) {
    char dir[256];
    apitest::EnvSetting temp("TEMP", std::nullopt), tmp("TMP", "/var/tmp"), tmpdir("TMPDIR", "/x");
    temp_dir(dir);
    EXPECT_STREQ(dir, "/var/tmp/");
    apitest::EnvSetting tmp2("TMP", std::nullopt);
    temp_dir(dir);
    EXPECT_STREQ(dir, "/x/");
    apitest::EnvSetting tmpdir2("TMPDIR", std::nullopt);
    temp_dir(dir);
    EXPECT_STREQ(dir, "/tmp/");
}
#endif

} // namespace
