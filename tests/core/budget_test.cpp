// The byte-count setting and the budget one call holds and writes within.
#include "core/alloc.h"
#include "core/budget.h"
#include "core/fileio.h"
#include "core/record.h"
#include "core/status.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets TIVRA_MAX_PIXEL_BYTES for the life of the object.
struct Setting {
    // Empty when the variable was unset on entry, which differs from being set to an empty string;
    // the destructor needs to know which to restore.
    std::optional<std::string> old;
    explicit Setting(const char *value) {
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char *t = std::getenv("TIVRA_MAX_PIXEL_BYTES")) old = t;
        setenv("TIVRA_MAX_PIXEL_BYTES", value, 1);
    }
    ~Setting() {
        if (old)
            setenv("TIVRA_MAX_PIXEL_BYTES", old->c_str(), 1);
        else
            unsetenv("TIVRA_MAX_PIXEL_BYTES");
    }
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;
};

TEST(ByteCount, TakesCountsWithUnitsAndNothingElse) {
    // Units are powers of 1024. Exactly 2^31, also written 2G or 2048M, is taken but lowered to
    // INT32_MAX; one byte more is refused. 4294967296 would be 0 if cut to 32 bits, so the parser
    // has to notice overflow rather than wrap.
    constexpr int64_t K = 1024, M = K * K, G = K * M;
    const struct {
        const char *text;
        int64_t want; // 0: refused
    } cases[] = {
        {"1", 1},
        {"67108864", 67108864},
        {"0064", 64},
        {"1K", K},
        {"3k", 3 * K},
        {"3KiB", 3 * K},
        {"64M", 64 * M},
        {"64m", 64 * M},
        {"64MiB", 64 * M},
        {"64mib", 64 * M},
        {"1G", G},
        {"1GiB", G},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"2G", INT32_MAX},
        {"2048M", INT32_MAX},
        {"", 0},
        {"0", 0},
        {"0K", 0},
        {"-1", 0},
        {"+64", 0},
        {"1e6", 0},
        {"0x4000000", 0},
        {"1.5G", 0},
        {" 64M", 0},
        {"64M ", 0},
        {"64 M", 0},
        {"64MB", 0},
        {"64Mi", 0},
        {"64T", 0},
        {"K", 0},
        {"2147483649", 0},
        {"2049M", 0},
        {"3G", 0},
        {"4294967296", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto &c : cases) {
        int64_t have = -1;
        const bool taken = pic_parse_byte_count(c.text, &have);
        // A want of 0 can stand for refusal because zero itself is refused, with or without a
        // unit.
        EXPECT_EQ(taken, c.want != 0) << "'" << c.text << "'";
        if (taken) {
            EXPECT_EQ(have, c.want) << "'" << c.text << "': have " << have;
        }
    }
    int64_t have = -1;
    EXPECT_FALSE(pic_parse_byte_count(nullptr, &have));
}

TEST(Budget, HoldsTheBuffersAliveAtOnce) {
    // Set before the scope opens, since the scope keeps the limit it found at opening.
    Setting limit("1000");
    PicBudgetScope call;
    PicBuffer first, second;
    ASSERT_EQ(first.allocate(600), PicStatus::ok);
    // 600 held plus 600 asked is 1200, over 1000. The detail carries the limit, not the size asked
    // for.
    const PicResult refused = second.allocate(600);
    EXPECT_EQ(refused, PicStatus::too_large);
    EXPECT_EQ(refused.detail, 1000);
    EXPECT_EQ(second.get(), nullptr);
    {
        // A nested scope joins the open budget instead of starting afresh.
        PicBudgetScope inner;
        EXPECT_EQ(second.allocate(600), PicStatus::too_large);
    }
    first = PicBuffer{}; // freeing gives the charge back
    ASSERT_EQ(second.allocate(600), PicStatus::ok);
    pic_free(second.release()); // so does a block freed after leaving its owner
    // The limit is inclusive: 1000 fits exactly, and only if both earlier charges are gone.
    EXPECT_EQ(first.allocate(1000), PicStatus::ok);
}

TEST(Budget, CountsACallersPictureButNotOlderBlocks) {
    Setting limit("1000");
    tt::Pic older; // made before the call: freeing it gives back nothing
    tt::make_picture(older.get(), 25, 20, 8);
    tt::Pic handed;
    tt::make_picture(handed.get(), 10, 50, 8);

    PicBudgetScope call;
    // Were these 500 bytes credited, the tally would fall to -500 and the 1001 below would pass.
    pic_free(older->pixels);
    older->pixels = nullptr;
    PicBuffer buffer;
    EXPECT_EQ(buffer.allocate(1001), PicStatus::too_large);

    pic_hold_picture(handed.get()); // 500 bytes held already
    EXPECT_EQ(buffer.allocate(600), PicStatus::too_large);
    pic_hold_picture(handed.get()); // once only
    // 500 + 500 just fits; counting the picture twice would leave no room.
    EXPECT_EQ(buffer.allocate(500), PicStatus::ok);
    pic_release(handed.get());
    // buffer still owns 500 bytes here, so 1000 fits only if allocate does not count the old block
    // against the new one.
    EXPECT_EQ(buffer.allocate(1000), PicStatus::ok);
}

TEST(Budget, CountsPixelBytesWrittenNotHeaders) {
    Setting limit("100");
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const tt::Bytes bytes(200, 7);
    {
        PicBudgetScope call;
        EXPECT_EQ(pic_budget_room_to_write(101), PicStatus::too_large);
        // Announces 54 bytes that do not count, so the 114 written next use 60 of the 100 and
        // leave 40.
        pic_budget_headers(54);
        EXPECT_EQ(pic_fwrite(bytes.data(), 1, 54 + 60, out), 114u);
        EXPECT_EQ(pic_budget_room_to_write(41), PicStatus::too_large);
        // Being told there is no room is not a refused write, so the reason is still the general
        // one.
        EXPECT_EQ(pic_budget_write_failure(), PicStatus::write_failed); // nothing refused yet
        EXPECT_EQ(pic_fwrite(bytes.data(), 1, 40, out), 40u);
        errno = 0;
        EXPECT_EQ(pic_fwrite(bytes.data(), 1, 1, out), 0u);
        EXPECT_EQ(errno, EFBIG);
        const PicResult why = pic_budget_write_failure();
        EXPECT_EQ(why, PicStatus::too_large);
        EXPECT_EQ(why.detail, 100);
    }
    // Opened only after the first scope has closed; nested, it would join that budget and find it
    // used up.
    PicBudgetScope next; // each call starts with nothing written
    EXPECT_EQ(pic_fwrite(bytes.data(), 1, 100, out), 100u);
    std::fclose(out);
}

TEST(Budget, SettingIsReadOncePerCall) {
    Setting limit("1000");
    PicBudgetScope call;
    // Against 10, the 600-byte buffer and the 500-byte size below would both be refused.
    setenv("TIVRA_MAX_PIXEL_BYTES", "10", 1);
    EXPECT_EQ(pic_max_pixel_bytes(), 1000);
    PicBuffer buffer;
    EXPECT_EQ(buffer.allocate(600), PicStatus::ok);
    int64_t size = 0;
    EXPECT_EQ(pic_buffer_bytes(10, 50, 0, &size), PicStatus::ok);
}

// A setting that is not a byte count refuses every buffer, size and write,
// and the message quotes it (control characters made harmless, long ones cut).
TEST(Budget, MalformedSettingFailsClosed) {
    const struct {
        const char *value;
        const char *quoted;
    } cases[] = {
        {"64MB", "64MB"},
        {"0", "0"},
        {"-1", "-1"},
        {"\x1b[2J", "?[2J"},
        {"12345678901234567890123456789012345678901234567890",
         "1234567890123456789012345678901234567890..."},
    };
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    for (const auto &c : cases) {
        Setting limit(c.value);
        PicBudgetScope call;
        PicBuffer buffer;
        // The requests are tiny, down to 0 + 0, so no ordinary limit could explain the refusals.
        EXPECT_EQ(buffer.allocate(1), PicStatus::bad_limit) << c.quoted;
        int64_t size = 0;
        EXPECT_EQ(pic_size_mul(1, 1, &size), PicStatus::bad_limit) << c.quoted;
        EXPECT_EQ(pic_size_add(0, 0, &size), PicStatus::bad_limit) << c.quoted;
        // All four bytes are announced as headers, which normally do not count, yet the write must
        // still fail.
        pic_budget_headers(4);
        EXPECT_EQ(pic_fwrite("BMxx", 1, 4, out), 0u) << c.quoted;
        EXPECT_EQ(pic_budget_write_failure(), PicStatus::bad_limit) << c.quoted;
        char text[160];
        // Only the status is passed in, so the setting must still be in force for its value to be
        // quoted. The long value keeps 40 characters before the dots.
        EXPECT_EQ(std::string(pic_result_text(PicStatus::bad_limit, text, sizeof text)),
                  std::string("TIVRA_MAX_PIXEL_BYTES is not a byte count: '") + c.quoted + "'");
    }
    std::fclose(out);
}

} // namespace
