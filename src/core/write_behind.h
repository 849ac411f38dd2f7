// Writing blocks behind the work that makes them.
//
// A writer that makes its output a block at a time can hand each block to a
// thread that writes it while the next one is made, where the call may use
// threads (core/parallel.h). The caller keeps two blocks and fills one while
// the other is written: a block is handed over only once the one before it is
// written, so the block handed over before that is free again.
//
// Each block is charged, and the fault-injection hook asked, on the calling
// thread as pic_fwrite does, before it is handed over: the bytes written,
// their order, and the refusals are those of pic_fwrite called in turn. A
// failed write is reported by the next pic_write_behind or by
// pic_write_behind_finish, with the write's errno.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

struct PicWriteBehind {
    FILE *stream = nullptr;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    const void *block = nullptr; // handed over, not yet written
    size_t bytes = 0;
    bool stop = false;
    bool failed = false;
    int error = 0; // errno of the failed write
    PicWriteBehind() = default;
    PicWriteBehind(const PicWriteBehind &) = delete;
    PicWriteBehind &operator=(const PicWriteBehind &) = delete;
    // Waits for the block in hand and stops the thread.
    ~PicWriteBehind();
};

// Starts the writing thread for `stream`; false (nothing started) when the
// call may use one thread only or the thread cannot be started: the caller
// then writes with pic_fwrite.
bool pic_write_behind_start(PicWriteBehind *w, FILE *stream);
// Charges `bytes` and, once the block before it is written, hands `block`
// over. False, errno set, when this or an earlier block cannot be written;
// the block must stay unchanged until the next call returns.
bool pic_write_behind(PicWriteBehind *w, const void *block, size_t bytes);
// Waits until every block handed over is written and stops the thread.
// False, errno set, when any write failed.
bool pic_write_behind_finish(PicWriteBehind *w);
