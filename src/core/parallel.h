// Row bands on a few threads.
//
// An operation whose cost is computation splits the rows it writes into
// contiguous bands and works each band on its own thread. A band writes its
// own rows only and reads nothing another band writes, so the bytes are
// those of one thread whatever the count. Sums over the picture (a
// histogram) are kept in integers per band and added in band order.
//
// The count is per call, like the byte budget (core/budget.h): it is read
// when the call's budget opens, from TIVRA_THREADS (see
// pic_parse_thread_count), unless this thread was given a count with
// pic_set_thread_count (the command-line tool does). Unset, it is 1: the
// exports start no thread unless their caller asks for it.
//
// A band must not allocate (the budget belongs to the calling thread), nor
// publish a status, nor report progress unless it is the lead band, which
// runs on the calling thread. Its scratch is allocated by the caller before
// the bands start, one slice per band (pic_band_count tells how many).
#pragma once

#include "core/record.h"
#include "core/status.h"

#include <cstdint>
#include <type_traits>

// The most bands one call uses.
constexpr int pic_max_bands = 64;

struct PicBand {
    int begin; // first row
    int end;   // one past the last row
    int index; // 0 .. count - 1, in row order
    int count;
    // The band on the calling thread: the only one that reports progress.
    bool lead() const { return index == 0; }
    // Whether this band is the whole picture (one thread).
    bool whole() const { return count == 1; }
};

// Reports the band's row `y` of a picture of `height` rows: the lead band
// alone reports, against `height` when it is the whole picture, else against
// its own end (the bands are near equal, so its share done is the whole's).
inline void pic_band_progress(const PicRecord *pic, const PicBand &band, int y, int height) {
    if (band.lead()) pic_progress(pic, y, band.whole() ? height : band.end);
}

// Parses a thread count: decimal 1 to 1024 (1 is one thread: off), or 0 or
// "auto" (any case) for every processor. Nothing else (no sign or space).
bool pic_parse_thread_count(const char *text, int *count);

// The count for this thread's calls from now on: 1 or more, or 0 to follow
// TIVRA_THREADS again.
void pic_set_thread_count(int count);
// Threads the current call may use (at least 1).
int pic_thread_count();
// The number of processors (at least 1).
int pic_processor_count();

// Called by the budget scope as the call opens and closes.
void pic_threads_open();
void pic_threads_close();

// Bands for `rows` rows of `work_per_row` units (about a byte written or
// read each): the thread count, but no band with less than a minimum of
// work, no more bands than rows, and 1 when the work is small.
int pic_band_count(int64_t rows, int64_t work_per_row);
// Test hooks: the least work a band is given (0 restores the default); the
// threads pic_run_bands has started in this process.
void pic_set_band_min_work(int64_t units);
long pic_threads_started();

// Band `index` of `bands` over `rows` rows, as pic_run_bands makes it (for
// `bands` from pic_band_count).
PicBand pic_band(int rows, int bands, int index);

using PicBandCall = void (*)(void *context, const PicBand &band);
// Runs call(context, band) for `bands` bands over `rows` rows: band 0 on the
// calling thread, the others on new threads, all joined before returning.
// A thread that cannot be started has its band run on the calling thread.
// Never throws: an exception from a band ends that band and is returned
// (out_of_memory for bad_alloc, else unexpected); ok when every band ran.
PicResult pic_run_bands(int rows, int bands, PicBandCall call, void *context) noexcept;

// The same over any callable taking a PicBand.
template <typename Fn> PicResult pic_parallel_rows(int rows, int bands, Fn &&fn) noexcept {
    using Call = std::remove_reference_t<Fn>;
    return pic_run_bands(
        rows, bands,
        [](void *context, const PicBand &band) { (*static_cast<Call *>(context))(band); },
        const_cast<void *>(static_cast<const void *>(&fn)));
}
