/*
 * Decides how many bands of rows an operation gets and runs them. Opening a call fixes its thread
 * count in a thread-local; pic_band_count weighs that count against the amount of work, and
 * pic_run_bands cuts the rows with pic_band, runs the bands and gathers one result from each. The
 * count and its override belong to one thread, while the minimum work and the tally of started
 * threads are shared by the process and so are atomic.
 */
#include "core/parallel.h"

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

constexpr char setting_name[] = "TIVRA_THREADS";
constexpr int most_threads = 1024;

// A band below this much work costs more to start than it saves (a thread
// starts in some tens of microseconds; a byte of work takes about a
// nanosecond).
constexpr int64_t default_min_work = int64_t{1} << 17;
std::atomic<int64_t> min_work{default_min_work};
std::atomic<long> started{0};

thread_local int thread_override = 0; // pic_set_thread_count
thread_local int call_count = 0;      // the open call's count; 0 outside a call

int read_setting() {
    int count = 1;
    const char *text = std::getenv(setting_name);
    if (text != nullptr && !pic_parse_thread_count(text, &count)) count = 1;
    return count;
}

bool is_auto(const char *text) {
    const char word[] = "auto";
    for (int i = 0; i < 4; ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) return false;
    }
    return text[4] == '\0';
}

// Serves as a thread's entry function, where an escaping exception would end the process, so every
// exception becomes a status here.
void run_guarded(PicBandCall call, void *context, const PicBand &band, PicResult *result) noexcept {
    try {
        call(context, band);
        *result = PicStatus::ok;
    } catch (const std::bad_alloc &) {
        *result = PicStatus::out_of_memory;
    } catch (...) {
        *result = PicStatus::unexpected;
    }
}

} // namespace

bool pic_parse_thread_count(const char *text, int *count) {
    if (text == nullptr) return false;
    if (is_auto(text)) {
        *count = pic_processor_count();
        return true;
    }
    if (*text < '0' || *text > '9') return false;
    int value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Testing after each digit keeps value at 10249 or below, so a long run of digits cannot
        // overflow.
        if (value > most_threads) return false;
    }
    if (*text != '\0') return false;
    *count = value == 0 ? pic_processor_count() : value;
    return true;
}

int pic_processor_count() {
    return static_cast<int>(std::min<unsigned>(platform_processor_count(), most_threads));
}

void pic_set_thread_count(int count) { thread_override = count < 0 ? 0 : count; }

int pic_thread_count() {
    // Inside an open call the fixed count wins, so a changed override or setting counts only from
    // the next open.
    if (call_count > 0) return call_count;
    return thread_override > 0 ? thread_override : read_setting();
}

void pic_threads_open() { call_count = thread_override > 0 ? thread_override : read_setting(); }

void pic_threads_close() { call_count = 0; }

void pic_set_band_min_work(int64_t units) { min_work.store(units > 0 ? units : default_min_work); }

int pic_band_count(int64_t rows, int64_t work_per_row) {
    const int threads = std::min(pic_thread_count(), pic_max_bands);
    if (threads <= 1 || rows <= 1) return 1;
    const int64_t least = min_work.load(std::memory_order_relaxed);
    const int64_t per_row = std::max<int64_t>(work_per_row, 1);
    // Rows per band for the least work, then the bands that many rows make.
    const int64_t band_rows = std::max<int64_t>(1, (least + per_row - 1) / per_row);
    // With 131072 units least and 3000 per row a band needs 44 rows, so 100 rows make 2 bands even
    // when 8 threads are allowed.
    const int64_t by_work = rows / band_rows;
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(threads, by_work)));
}

long pic_threads_started() { return started.load(); }

PicBand pic_band(int rows, int bands, int index) {
    // Each end is computed just as the next band's begin, so no row is missed or shared: 10 rows
    // in 3 bands give 0-3, 3-6 and 6-10.
    const auto begin = static_cast<int>(int64_t{rows} * index / bands);
    const auto end = static_cast<int>(int64_t{rows} * (index + 1) / bands);
    return PicBand{begin, end, index, bands};
}

PicResult pic_run_bands(int rows, int bands, PicBandCall call, void *context) noexcept {
    bands = std::clamp(bands, 1, pic_max_bands);
    // Zero rows still make one empty band, so the call runs once.
    if (rows < bands) bands = rows < 1 ? 1 : rows;
    auto band_at = [&](int i) { return pic_band(rows, bands, i); };
    PicResult results[pic_max_bands];
    if (bands == 1) {
        run_guarded(call, context, band_at(0), &results[0]);
        return results[0];
    }
    std::thread threads[pic_max_bands];
    for (int i = 1; i < bands; ++i) {
        try {
            // std::thread copies the band, but the result pointer leads into this frame, which
            // stays alive because the threads are joined below.
            threads[i] = std::thread(run_guarded, call, context, band_at(i), &results[i]);
            started.fetch_add(1, std::memory_order_relaxed);
        } catch (...) {
            // Run below on this thread.
        }
    }
    run_guarded(call, context, band_at(0), &results[0]);
    for (int i = 1; i < bands; ++i) {
        if (threads[i].joinable())
            threads[i].join();
        else
            run_guarded(call, context, band_at(i), &results[i]);
    }
    // The lowest-numbered failing band decides the result, whichever failed first in time.
    for (int i = 0; i < bands; ++i)
        if (!results[i].ok()) return results[i];
    return PicStatus::ok;
}
