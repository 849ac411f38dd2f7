/*
 * Keeps a per-thread account of what one call holds in memory and what it writes, each checked
 * separately against a limit taken from an environment variable. The outermost scope reads the
 * limit and the scopes nested in it only raise the depth; when that outermost scope ends, both
 * totals start again from zero. Held bytes are reserved before an allocation and tied to the block
 * afterwards, so that untracking the block gives the charge back. Written bytes only grow while
 * the budget is open. With no budget open, charges do nothing and refuse nothing.
 */
#include "core/budget.h"

#include "core/parallel.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A pixel or work buffer allocated while the budget was open.
struct HeldBlock {
    const void *block;
    int64_t bytes;
};

// Blocks alive at once in one call stay few (a picture, a second picture,
// a handful of work areas); a block beyond this many keeps its charge until
// the budget closes, which can only refuse sooner, never later.
constexpr int tracked_blocks = 64;

struct Budget {
    int depth = 0;
    bool valid = false;
    int64_t limit = 0;
    int64_t held = 0;
    int64_t written = 0;
    size_t header_bytes = 0; // still to come, not counted as written
    bool write_refused = false;
    int block_count = 0;
    HeldBlock blocks[tracked_blocks];
};

// Being per thread, the account needs no lock, but a charge made on another thread doesn't reach
// this one's budget.
thread_local Budget budget;
thread_local char bad_setting[48];

constexpr char setting_name[] = "TIVRA_MAX_PIXEL_BYTES";
constexpr size_t quoted_chars = 40;

// Copies at most 40 characters and adds three dots if text remains: a 45-character value fills
// indexes 0 to 42 and ends at 43, within the 48-byte buffer.
void note_bad_setting(const char *text) {
    size_t i = 0;
    for (; text[i] != '\0' && i < quoted_chars; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        bad_setting[i] = c < 0x20 || c >= 0x7F ? '?' : static_cast<char>(c);
    }
    if (text[i] != '\0') {
        for (int dot = 0; dot < 3; ++dot)
            bad_setting[i++] = '.';
    }
    bad_setting[i] = '\0';
}

PicLimit limit_of(bool valid, int64_t bytes) {
    if (!valid) return {0, PicStatus::bad_limit};
    return {bytes, {PicStatus::too_large, static_cast<long>(bytes)}};
}

PicLimit read_setting() {
    const char *text = std::getenv(setting_name);
    if (text == nullptr) return limit_of(true, pic_default_limit);
    int64_t bytes = 0;
    if (pic_parse_byte_count(text, &bytes)) return limit_of(true, bytes);
    note_bad_setting(text);
    return limit_of(false, 0);
}

// A text shorter than the unit stops at its own terminator, which differs from the unit's next
// letter, so nothing past the end is read.
bool same_ignoring_case(const char *text, const char *lower) {
    for (; *lower != '\0'; ++text, ++lower) {
        const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *lower) return false;
    }
    // The whole text must be used up: "kb" matches neither "k" nor "kib".
    return *text == '\0';
}

struct Unit {
    const char *name;
    int64_t scale;
};

constexpr Unit units[] = {
    {"", 1},
    {"k", int64_t{1} << 10},
    {"kib", int64_t{1} << 10},
    {"m", int64_t{1} << 20},
    {"mib", int64_t{1} << 20},
    {"g", int64_t{1} << 30},
    {"gib", int64_t{1} << 30},
};

HeldBlock *find_block(Budget &b, const void *block) {
    for (int i = 0; i < b.block_count; ++i)
        if (b.blocks[i].block == block) return &b.blocks[i];
    return nullptr;
}

void add_block(Budget &b, const void *block, int64_t bytes) {
    if (block == nullptr || b.block_count == tracked_blocks) return;
    b.blocks[b.block_count++] = {block, bytes};
}

} // namespace

bool pic_parse_byte_count(const char *text, int64_t *bytes) {
    constexpr int64_t most = int64_t{1} << 31;
    if (text == nullptr || *text < '0' || *text > '9') return false;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // The value was at most 2^31 before this step, so ten times it plus a digit can't overflow
        // 64 bits.
        value = value * 10 + (*text - '0');
        if (value > most) return false;
    }
    for (const Unit &unit : units) {
        if (!same_ignoring_case(text, unit.name)) continue;
        // Dividing avoids an overflowing product: for "g" the quotient is 2, so "2g" passes and
        // "3g" is refused.
        if (value == 0 || value > most / unit.scale) return false;
        *bytes = std::min(value * unit.scale, pic_default_limit);
        return true;
    }
    return false;
}

// opened_ is fixed before the depth rises, so just the outermost scope reads the setting and later
// clears the totals.
PicBudgetScope::PicBudgetScope() noexcept : opened_(budget.depth == 0) {
    if (opened_) {
        const PicLimit limit = read_setting();
        budget.valid = limit.refusal.status == PicStatus::too_large;
        budget.limit = limit.bytes;
        pic_threads_open();
    }
    ++budget.depth;
}

PicBudgetScope::~PicBudgetScope() {
    --budget.depth;
    if (opened_) {
        budget.held = 0;
        budget.written = 0;
        budget.header_bytes = 0;
        budget.write_refused = false;
        budget.block_count = 0;
        pic_threads_close();
    }
}

PicLimit pic_limit() {
    if (budget.depth == 0) return read_setting();
    return limit_of(budget.valid, budget.limit);
}

int64_t pic_max_pixel_bytes() { return pic_limit().bytes; }

PicResult pic_budget_reserve(int64_t bytes) {
    Budget &b = budget;
    if (b.depth == 0) return PicStatus::ok;
    if (!b.valid) return PicStatus::bad_limit;
    // Adopted blocks can push held past the limit; the difference is then negative and even a
    // request for 0 bytes is refused.
    if (bytes < 0 || bytes > b.limit - b.held) return {PicStatus::too_large, long(b.limit)};
    b.held += bytes;
    return PicStatus::ok;
}

int64_t pic_budget_room() {
    if (budget.depth == 0) return INT64_MAX;
    if (!budget.valid) return 0;
    return std::max<int64_t>(0, budget.limit - budget.held);
}

void pic_budget_unreserve(int64_t bytes) {
    if (budget.depth != 0) budget.held -= bytes;
}

// Adds no charge itself: the bytes must already have been reserved.
void pic_budget_track(const void *block, int64_t bytes) {
    if (budget.depth != 0) add_block(budget, block, bytes);
}

// The last entry fills the gap, so the order of blocks isn't kept. A block missing from the table
// changes nothing.
void pic_budget_untrack(const void *block) {
    Budget &b = budget;
    if (b.depth == 0 || block == nullptr) return;
    HeldBlock *held = find_block(b, block);
    if (held == nullptr) return;
    b.held -= held->bytes;
    *held = b.blocks[--b.block_count];
}

void pic_budget_adopt(const void *block, int64_t bytes) {
    Budget &b = budget;
    if (b.depth == 0 || block == nullptr || bytes <= 0 || find_block(b, block) != nullptr) return;
    b.held += bytes;
    add_block(b, block, bytes);
}

// Only asks; the charge is made by pic_budget_write.
PicResult pic_budget_room_to_write(int64_t bytes) {
    const Budget &b = budget;
    if (b.depth == 0) return PicStatus::ok;
    if (!b.valid) return PicStatus::bad_limit;
    if (bytes < 0 || bytes > b.limit - b.written) return {PicStatus::too_large, long(b.limit)};
    return PicStatus::ok;
}

void pic_budget_headers(size_t bytes) {
    if (budget.depth != 0) budget.header_bytes += bytes;
}

bool pic_budget_write(size_t bytes) {
    Budget &b = budget;
    if (b.depth == 0) return true;
    // Announced header bytes are used up first: with 54 announced, a write of 100 charges 46.
    const size_t headers = std::min(bytes, b.header_bytes);
    b.header_bytes -= headers;
    bytes -= headers;
    // An accepted write never takes written past the limit, so the difference can't be negative
    // when cast to unsigned.
    if (!b.valid || bytes > static_cast<uint64_t>(b.limit - b.written)) {
        b.write_refused = true;
        return false;
    }
    b.written += static_cast<int64_t>(bytes);
    return true;
}

// A refusal stays noted until the budget closes.
PicResult pic_budget_write_failure() {
    if (budget.depth == 0 || !budget.write_refused) return PicStatus::write_failed;
    return limit_of(budget.valid, budget.limit).refusal;
}

const char *pic_budget_bad_setting() { return bad_setting; }
