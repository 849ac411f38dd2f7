// The library's one allocation wrapper. Every pixel and work buffer comes
// from here so tests can fail the n-th allocation, the call's budget
// (core/budget.h) counts what is held at once, and large buffers can be
// placed where the kernel backs them with huge pages. Blocks are released
// with pic_free, which is the C runtime's free(): callers may keep pixel
// buffers and free them themselves.
#pragma once

#include "core/budget.h"
#include "core/status.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// Null when the block cannot be had or the call's budget refuses it.
void *pic_alloc(size_t bytes);
void *pic_calloc(size_t bytes);
void pic_free(void *block);

// Checked size arithmetic: stores the product or sum and returns ok when the
// operands are non-negative and the result is within the byte-count limit
// (pic_limit); else returns its refusal and leaves *result alone.
PicResult pic_size_mul(int64_t a, int64_t b, int64_t *result);
PicResult pic_size_add(int64_t a, int64_t b, int64_t *result);
// rows x row_bytes + extra, checked as above.
PicResult pic_buffer_bytes(int64_t rows, int64_t row_bytes, int64_t extra, int64_t *result);

// One block from pic_alloc that frees itself unless released. Failure paths
// simply return; release() hands the block to a record (whose owner frees it
// with pic_free) once everything else has worked.
class PicBuffer {
  public:
    PicBuffer() = default;
    PicBuffer(const PicBuffer &) = delete;
    PicBuffer &operator=(const PicBuffer &) = delete;
    PicBuffer(PicBuffer &&other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    PicBuffer &operator=(PicBuffer &&other) noexcept {
        if (this != &other) {
            pic_free(block_);
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~PicBuffer() { pic_free(block_); }

    // A block of `bytes` (zeroed when asked): the budget's refusal when it
    // would pass the call's limit, out_of_memory when none can be had.
    PicResult allocate(size_t bytes, bool zero = false);
    // rows x row_bytes + extra bytes, checked by pic_buffer_bytes first:
    // too_large when the size does not fit, else as above.
    PicResult allocate(int64_t rows, int64_t row_bytes, int64_t extra, bool zero = false);

    unsigned char *get() const { return static_cast<unsigned char *>(block_); }
    template <typename T> T *as() const { return static_cast<T *>(block_); }
    // Gives up ownership: the caller frees the block from now on.
    unsigned char *release() {
        return static_cast<unsigned char *>(std::exchange(block_, nullptr));
    }

  private:
    void *block_ = nullptr;
};

// Test hooks: make the n-th allocation from now fail (1 = the next one),
// 0 to stop; and count the allocations made.
void pic_fail_alloc_at(long n);
long pic_alloc_count();
