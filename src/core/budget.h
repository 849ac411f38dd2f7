// The byte budget of one call.
//
// TIVRA_MAX_PIXEL_BYTES bounds what one exported call may cost: the pixel
// and work buffers it holds at once, and the pixel bytes it writes, each
// within the limit. The setting is read once, when the call's budget opens
// (the export guard opens it; the command-line tool opens one per file and
// the exports it calls join that one). Headers and palettes are neither
// held nor written against it.
//
// A setting that is not a byte count fails closed: the budget then refuses
// every buffer and every write with bad_limit, and the message quotes the
// value, so an operator who mistyped a limit never runs without one.
#pragma once

#include "core/status.h"

#include <cstddef>
#include <cstdint>

// The limit when TIVRA_MAX_PIXEL_BYTES is unset, and the largest accepted:
// byte counts within a signed 32-bit value, so every size fits an int.
constexpr int64_t pic_default_limit = INT32_MAX;

// Parses a byte count: decimal digits, optionally followed by K, M or G
// (also KiB, MiB, GiB; any case), powers of 1024. Accepts 1 byte to 2 GiB;
// 2 GiB itself gives pic_default_limit. Nothing else: no sign, space,
// fraction, exponent or hexadecimal.
bool pic_parse_byte_count(const char *text, int64_t *bytes);

// Opens this thread's budget, or joins the one already open; the budget
// closes with the scope that opened it. Opening also reads the call's
// thread count (core/parallel.h).
class PicBudgetScope {
  public:
    PicBudgetScope() noexcept;
    ~PicBudgetScope();
    PicBudgetScope(const PicBudgetScope &) = delete;
    PicBudgetScope &operator=(const PicBudgetScope &) = delete;

  private:
    bool opened_;
};

// The limit in force: the open budget's, else the setting as it reads now.
struct PicLimit {
    int64_t bytes;     // 0 when the setting is not a byte count
    PicResult refusal; // too_large with the limit as detail, or bad_limit
};
PicLimit pic_limit();
// The limit in bytes (0 when the setting is not a byte count).
int64_t pic_max_pixel_bytes();
// The refusal for a size over the limit.
inline PicResult pic_too_large() { return pic_limit().refusal; }

// Held bytes. Outside a budget these do nothing and refuse nothing.
// Charges `bytes` about to be allocated; refuses when the held bytes would
// pass the limit.
PicResult pic_budget_reserve(int64_t bytes);
// Bytes that may still be held (INT64_MAX outside a budget), for work
// areas that can shrink to fit.
int64_t pic_budget_room();
// Gives back a charge whose allocation failed.
void pic_budget_unreserve(int64_t bytes);
// Notes the block a charge went to, so that freeing it gives the charge back.
void pic_budget_track(const void *block, int64_t bytes);
// Gives back the charge of a tracked block being freed; other blocks (made
// before the budget opened) change nothing.
void pic_budget_untrack(const void *block);
// Charges a block the call was handed (a record's picture) without refusing:
// it is held already, so what the call adds is judged with it.
void pic_budget_adopt(const void *block, int64_t bytes);

// Written bytes.
// Refuses when `bytes` more would pass the limit.
PicResult pic_budget_room_to_write(int64_t bytes);
// The next `bytes` written are headers and palette, not pixel data.
void pic_budget_headers(size_t bytes);
// Charges `bytes` about to be written (pic_fwrite); false refuses the write.
bool pic_budget_write(size_t bytes);
// Why a write failed: the budget's refusal when it refused one, else
// write_failed.
PicResult pic_budget_write_failure();

// The malformed setting of the last budget on this thread that found one,
// ready to quote (at most 40 characters, control characters as '?').
const char *pic_budget_bad_setting();
