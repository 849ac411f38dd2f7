// The thread-count setting and the row bands it gives.
#include "core/parallel.h"
#include "core/status.h"
#include "support/test_support.h"
#include "tivra1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <filesystem>
#endif

namespace {

// Sets (or, for null, unsets) TIVRA_THREADS for the life of the object.
struct ThreadSetting {
    std::optional<std::string> old;
    // Null unsets the variable, a different case from "", which a test below passes as a bad
    // value.
    explicit ThreadSetting(const char *value) {
        if (const char *t = std::getenv("TIVRA_THREADS")) old = t;
        if (value != nullptr)
            setenv("TIVRA_THREADS", value, 1);
        else
            unsetenv("TIVRA_THREADS");
    }
    ~ThreadSetting() {
        if (old)
            setenv("TIVRA_THREADS", old->c_str(), 1);
        else
            unsetenv("TIVRA_THREADS");
    }
    ThreadSetting(const ThreadSetting &) = delete;
    ThreadSetting &operator=(const ThreadSetting &) = delete;
};

TEST(ThreadCount, TakesCountsAutoAndNothingElse) {
    // Looked up at run time because "0" and "auto" both stand for this count. It must not be 0
    // itself, which the table uses for refused.
    const int cores = pic_processor_count();
    const struct {
        const char *text;
        int want; // 0: refused
    } cases[] = {
        {"1", 1},        {"2", 2},        {"7", 7},        {"1024", 1024}, {"0", cores},
        {"auto", cores}, {"AUTO", cores}, {"Auto", cores}, {"", 0},        {"-1", 0},
        {"+2", 0},       {" 2", 0},       {"2 ", 0},       {"1025", 0},    {"99999999999", 0},
        {"4x", 0},       {"two", 0},      {"autox", 0},    {"0x4", 0},     {"2.5", 0},
    };
    for (const auto &c : cases) {
        int count = -5;
        const bool taken = pic_parse_thread_count(c.text, &count);
        EXPECT_EQ(taken, c.want != 0) << "\"" << c.text << "\"";
        if (c.want != 0) {
            EXPECT_EQ(count, c.want) << "\"" << c.text << "\"";
        }
    }
}

TEST(ThreadCount, BandsNeverFewerRowsOrLessWorkThanAllowed) {
    // Given to the thread directly, so TIVRA_THREADS plays no part. The 0 set further down takes
    // it back, and later tests depend on that.
    pic_set_thread_count(8);
    EXPECT_EQ(pic_band_count(1, 1 << 30), 1); // one row: one band
    EXPECT_EQ(pic_band_count(3, 1 << 30), 3); // no more bands than rows
    EXPECT_EQ(pic_band_count(1000, 1), 1);    // too little work to share
    EXPECT_EQ(pic_band_count(4096, 1 << 20), 8);
    pic_set_thread_count(1);
    EXPECT_EQ(pic_band_count(4096, 1 << 20), 1);
    pic_set_thread_count(0);
    // bands stays within rows, so every band can have a row. end is exclusive: with 5 rows in 2
    // bands, the first begins at 0, the second where the first ended, and the second ends at 5, so
    // no row is missed or done twice.
    for (int rows : {1, 2, 5, 97})
        for (int bands = 1; bands <= rows && bands <= 7; ++bands) {
            int next = 0;
            for (int i = 0; i < bands; ++i) {
                const PicBand band = pic_band(rows, bands, i);
                EXPECT_EQ(band.begin, next) << rows << " rows, band " << i << " of " << bands;
                EXPECT_GT(band.end, band.begin) << rows << " rows, band " << i << " of " << bands;
                next = band.end;
            }
            EXPECT_EQ(next, rows) << rows << " rows, " << bands << " bands";
        }
}

TEST(ThreadCount, ABandThatThrowsEndsAsTheCallsResult) {
    pic_set_thread_count(3);
    // Atomic because bands may run on several threads at once.
    std::atomic<int> ran{0};
    const PicResult failed = pic_parallel_rows(30, 3, [&](const PicBand &band) {
        ++ran;
        if (band.index == 2) throw std::bad_alloc();
        // An int is no std::exception, so only a catch-all can stop it; escaping from a thread
        // would end the process.
        if (band.index == 1) throw 7;
    });
    pic_set_thread_count(0);
    // A failing band does not stop the others: all three run.
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(failed.status, PicStatus::unexpected); // band 1's, the first in band order
}

#if defined(__linux__)
// Linux keeps one entry per thread of the process in this directory.
size_t task_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

std::vector<size_t> &seen_tasks() {
    static std::vector<size_t> seen;
    return seen;
}

// Runs as the progress callback, so it samples while the dither is at work.
void note_tasks(int, int) { seen_tasks().push_back(task_count()); }
#endif

// A call of Pic_Dither on a picture big enough for bands; true when it
// started any thread.
bool dither_started_threads() {
    tt::Pic pic;
    tt::make_picture(pic.get(), 1024, 512, 24);
#if defined(__linux__)
    seen_tasks().clear();
    pic->progress = note_tasks;
#endif
    // Only the difference across the call matters. The counter also catches a thread that came and
    // went between two samples.
    const long before = pic_threads_started();
    Pic_Dither(pic.get());
    // A refused picture would start no threads either, so make sure the conversion took place.
    EXPECT_EQ(pic->bits, 8);
    return pic_threads_started() != before;
}

TEST(ThreadCount, ExportsStartNoThreadUnlessTheSettingAsks) {
    {
        const ThreadSetting unset(nullptr);
#if defined(__linux__)
        // A measured baseline rather than 1, since the process may already have other threads.
        const size_t alone = task_count();
#endif
        EXPECT_FALSE(dither_started_threads());
#if defined(__linux__)
        // Without samples the loop would pass having checked nothing.
        ASSERT_FALSE(seen_tasks().empty());
        for (const size_t tasks : seen_tasks())
            ASSERT_EQ(tasks, alone) << "a thread ran during the call";
#endif
    }
    // Unlike a bad byte count, which refuses buffers and writes, these fall back to one thread.
    for (const char *bad : {"", "-1", "many", "1025", "3 "}) {
        const ThreadSetting setting(bad);
        EXPECT_FALSE(dither_started_threads()) << "\"" << bad << "\" is ignored: one thread";
    }
    {
        const ThreadSetting one("1");
        EXPECT_FALSE(dither_started_threads());
    }
    {
        const ThreadSetting four("4");
        // Shows the picture is big enough to share, so the checks for no threads mean something.
        EXPECT_TRUE(dither_started_threads());
    }
    {
        // The count a thread was given wins over the setting.
        const ThreadSetting four("4");
        pic_set_thread_count(1);
        EXPECT_FALSE(dither_started_threads());
        pic_set_thread_count(0);
    }
}

} // namespace
