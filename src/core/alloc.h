// The library's one allocation wrapper. Every pixel and work buffer comes
// from here so tests can fail the n-th allocation, and large buffers can be
// placed where the kernel backs them with huge pages. Blocks are released
// with pic_free, which is the C runtime's free(): callers may keep pixel
// buffers and free them themselves.
#pragma once

#include <cstddef>
#include <cstdint>

void *pic_alloc(size_t bytes);
void *pic_calloc(size_t bytes);
void pic_free(void *block);

// The largest pixel buffer a read may allocate: TIVRA_MAX_PIXEL_BYTES from
// the environment, else the largest signed 32-bit byte count.
int64_t pic_max_pixel_bytes();

// Checked size arithmetic: the product or sum when it is non-negative and
// within the pixel-byte limit, else -1.
int64_t pic_size_mul(int64_t a, int64_t b);
int64_t pic_size_add(int64_t a, int64_t b);
// rows x row_bytes + extra, checked as above.
int64_t pic_buffer_bytes(int64_t rows, int64_t row_bytes, int64_t extra = 0);

// Test hooks: make the n-th allocation from now fail (1 = the next one),
// 0 to stop; and count the allocations made.
void pic_fail_alloc_at(long n);
long pic_alloc_count();
