/*
 * Passes blocks one at a time from a calling thread to a writing thread through a single slot. A
 * non-null block means the slot is taken; the writer empties it after the write and wakes whoever
 * waits. One mutex guards the slot, the stop flag and the failure, and one condition variable
 * signals changes in both directions.
 */
#include "core/write_behind.h"

#include "core/fileio.h"
#include "core/parallel.h"

#include <cerrno>

namespace {

void write_blocks(PicWriteBehind *w) {
    std::unique_lock<std::mutex> held(w->lock);
    for (;;) {
        w->changed.wait(held, [w] { return w->block != nullptr || w->stop; });
        // The block is looked at before stop, so the thread ends only with the slot empty.
        if (w->block == nullptr) return;
        const void *block = w->block;
        const size_t bytes = w->bytes;
        // The write runs unlocked, while block stays set so that no new one can replace it.
        held.unlock();
        errno = 0;
        const bool written = std::fwrite(block, 1, bytes, w->stream) == bytes;
        // A short write that sets no errno is reported as EIO.
        const int error = errno != 0 ? errno : EIO;
        if (written) pic_output_wrote(w->stream, bytes);
        held.lock();
        if (!written && !w->failed) {
            w->failed = true;
            w->error = error;
        }
        w->block = nullptr;
        w->changed.notify_all();
    }
}

// Waits until the block in hand is written; false (errno set) when a
// write failed.
bool wait_written(PicWriteBehind *w, std::unique_lock<std::mutex> &held) {
    w->changed.wait(held, [w] { return w->block == nullptr; });
    // Nothing here resets failed, so one bad write fails every later call.
    if (!w->failed) return true;
    errno = w->error;
    return false;
}

void stop_thread(PicWriteBehind *w) {
    if (!w->thread.joinable()) return;
    {
        std::unique_lock<std::mutex> held(w->lock);
        w->changed.wait(held, [w] { return w->block == nullptr; });
        w->stop = true;
        w->changed.notify_all();
    }
    w->thread.join();
}

} // namespace

PicWriteBehind::~PicWriteBehind() { stop_thread(this); }

bool pic_write_behind_start(PicWriteBehind *w, FILE *stream) {
    if (pic_thread_count() < 2) return false;
    w->stream = stream;
    try {
        w->thread = std::thread(write_blocks, w);
    } catch (...) {
        return false;
    }
    return true;
}

bool pic_write_behind(PicWriteBehind *w, const void *block, size_t bytes) {
    std::unique_lock<std::mutex> held(w->lock);
    if (!wait_written(w, held)) return false;
    // Charged here, on the call's own thread, as pic_fwrite charges.
    if (!pic_write_allowed(bytes)) return false;
    w->block = block;
    w->bytes = bytes;
    w->changed.notify_all();
    return true;
}

bool pic_write_behind_finish(PicWriteBehind *w) {
    bool written = true;
    {
        std::unique_lock<std::mutex> held(w->lock);
        written = wait_written(w, held);
    }
    // Stopping the thread may disturb errno, so the write's error is kept across it.
    const int error = errno;
    stop_thread(w);
    errno = error;
    return written;
}
