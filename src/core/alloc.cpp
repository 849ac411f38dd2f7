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
// A block's last part (past its whole huge pages) shorter than this stays
// in small pages.
constexpr size_t small_tail = size_t{256} << 10;

void *block_alloc(size_t bytes) {
    if (bytes == 0) bytes = 1;
#if defined(__linux__)
    // First touch of a fresh 4 KiB page is slow on these machines (about
    // 11 to 13 us, so 7 ms for a 2 MiB block against 0.15 to 0.3 ms as one
    // huge page). A block of 2 MiB or more is therefore 2 MiB aligned and
    // its whole huge pages are offered to the kernel as transparent huge
    // pages. The part past the last whole huge page stays in small pages
    // unless it is large enough to cost more than one more huge page (256
    // KiB: 64 faults, about 0.7 ms) and the rounding adds at most a quarter
    // of the rounded size: a huge page is committed whole once touched, so
    // rounding costs resident memory (at most 2 MiB; a 12 MB crop gets
    // 0.6 MB more and saves some 370 small-page faults, 4 ms). The block
    // still comes from the C heap and is freed with free().
    if (bytes >= huge_page && bytes <= SIZE_MAX - huge_page) {
        const size_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
        const size_t tail = bytes & (huge_page - 1);
        const size_t size = tail >= small_tail && rounded - bytes <= rounded / 4 ? rounded : bytes;
        void *block = nullptr;
        if (posix_memalign(&block, huge_page, size) != 0) return nullptr;
        madvise(block, size & ~(huge_page - 1), MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::malloc(bytes);
}

// Charges the call's budget, allocates, and tracks the block so that
// freeing it gives the charge back.
PicResult held_alloc(size_t bytes, bool zero, void **result) {
    const uint64_t wide = bytes;
    if (wide > uint64_t{INT64_MAX}) return pic_too_large();
    const auto charge = static_cast<int64_t>(bytes);
    if (PicResult s = pic_budget_reserve(charge); !s.ok()) return s;
    void *block = injected_failure() ? nullptr : block_alloc(bytes);
    if (block == nullptr) {
        pic_budget_unreserve(charge);
        return PicStatus::out_of_memory;
    }
    if (zero) std::memset(block, 0, bytes);
    pic_budget_track(block, charge);
    *result = block;
    return PicStatus::ok;
}

} // namespace

void pic_fail_alloc_at(long n) { fail_countdown.store(n < 0 ? 0 : n); }
long pic_alloc_count() { return alloc_counter.load(); }

void *pic_alloc(size_t bytes) {
    void *block = nullptr;
    (void)held_alloc(bytes, false, &block);
    return block;
}

void *pic_calloc(size_t bytes) {
    void *block = nullptr;
    (void)held_alloc(bytes, true, &block);
    return block;
}

void pic_free(void *block) {
    pic_budget_untrack(block);
    std::free(block);
}

PicResult pic_size_mul(int64_t a, int64_t b, int64_t *result) {
    const PicLimit limit = pic_limit();
    if (a < 0 || b < 0 || limit.bytes == 0) return limit.refusal;
    if (a == 0 || b == 0) {
        *result = 0;
        return PicStatus::ok;
    }
    if (a > limit.bytes / b) return limit.refusal;
    *result = a * b;
    return PicStatus::ok;
}

PicResult pic_size_add(int64_t a, int64_t b, int64_t *result) {
    const PicLimit limit = pic_limit();
    if (a < 0 || b < 0 || limit.bytes == 0 || a > limit.bytes - b) return limit.refusal;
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
    block_ = nullptr;
    return held_alloc(bytes, zero, &block_);
}

PicResult PicBuffer::allocate(int64_t rows, int64_t row_bytes, int64_t extra, bool zero) {
    int64_t bytes = 0;
    if (PicResult s = pic_buffer_bytes(rows, row_bytes, extra, &bytes); !s.ok()) return s;
    return allocate(static_cast<size_t>(bytes), zero);
}
