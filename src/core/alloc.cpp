#include "core/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
std::atomic<long> fail_countdown{0};
std::atomic<long> alloc_counter{0};

bool injected_failure() {
    alloc_counter.fetch_add(1, std::memory_order_relaxed);
    long n = fail_countdown.load(std::memory_order_relaxed);
    if (n <= 0) return false;
    if (fail_countdown.fetch_sub(1, std::memory_order_relaxed) == 1) return true;
    return false;
}

constexpr size_t huge_page = size_t{2} << 20;
}  // namespace

void pic_fail_alloc_at(long n) { fail_countdown.store(n < 0 ? 0 : n); }
long pic_alloc_count() { return alloc_counter.load(); }

void *pic_alloc(size_t bytes) {
    if (injected_failure()) return nullptr;
    if (bytes == 0) bytes = 1;
#if defined(__linux__)
    // First touch of a fresh 4 KiB page is slow on these machines (about
    // 13 us, so 7 ms for a 2 MiB block against 0.3 ms as one huge page). A
    // block of 2 MiB or more is therefore 2 MiB aligned and its whole huge
    // pages are offered to the kernel as transparent huge pages. The size is
    // rounded up to whole huge pages only where that adds at most 1/64 of
    // it: a huge page is committed whole once touched, so rounding a small
    // block up would cost resident memory. The block still comes from the C
    // heap and is freed with free().
    if (bytes >= huge_page && bytes <= SIZE_MAX - huge_page) {
        const size_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
        const size_t size = rounded - bytes <= bytes / 64 ? rounded : bytes;
        void *block = nullptr;
        if (posix_memalign(&block, huge_page, size) != 0) return nullptr;
        madvise(block, size & ~(huge_page - 1), MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::malloc(bytes);
}

void *pic_calloc(size_t bytes) {
    void *block = pic_alloc(bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void pic_free(void *block) { std::free(block); }

int64_t pic_max_pixel_bytes() {
    // Read on every call so a process (or a test) may change the setting.
    int64_t value = INT32_MAX;
    if (const char *text = std::getenv("TIVRA_MAX_PIXEL_BYTES")) {
        char *end = nullptr;
        long long parsed = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0' && parsed > 0 && parsed <= INT32_MAX) value = parsed;
    }
    return value;
}

PicResult pic_size_mul(int64_t a, int64_t b, int64_t *result) {
    if (a < 0 || b < 0) return PicStatus::too_large;
    if (a == 0 || b == 0) {
        *result = 0;
        return PicStatus::ok;
    }
    if (a > pic_max_pixel_bytes() / b) return PicStatus::too_large;
    *result = a * b;
    return PicStatus::ok;
}

PicResult pic_size_add(int64_t a, int64_t b, int64_t *result) {
    if (a < 0 || b < 0) return PicStatus::too_large;
    if (a > pic_max_pixel_bytes() - b) return PicStatus::too_large;
    *result = a + b;
    return PicStatus::ok;
}

PicResult pic_buffer_bytes(int64_t rows, int64_t row_bytes, int64_t extra, int64_t *result) {
    int64_t product = 0;
    if (PicResult s = pic_size_mul(rows, row_bytes, &product); !s.ok()) return s;
    return pic_size_add(product, extra, result);
}

PicResult PicBuffer::allocate(size_t bytes, bool zero) {
    pic_free(block_);
    block_ = zero ? pic_calloc(bytes) : pic_alloc(bytes);
    return block_ != nullptr ? PicStatus::ok : PicStatus::out_of_memory;
}

PicResult PicBuffer::allocate(int64_t rows, int64_t row_bytes, int64_t extra, bool zero) {
    int64_t bytes = 0;
    if (PicResult s = pic_buffer_bytes(rows, row_bytes, extra, &bytes); !s.ok()) return s;
    return allocate(static_cast<size_t>(bytes), zero);
}
