#include "core/fileio.h"

#include "core/budget.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {
std::atomic<long> write_countdown{0};
std::atomic<unsigned> temp_counter{0};
std::atomic<long> write_counter{0};
}  // namespace

void pic_fail_write_at(long n) { write_countdown.store(n < 0 ? 0 : n); }
long pic_write_count() { return write_counter.load(); }

size_t pic_fwrite(const void *data, size_t size, size_t count, FILE *stream) {
    write_counter.fetch_add(1, std::memory_order_relaxed);
    if (write_countdown.load(std::memory_order_relaxed) > 0 &&
        write_countdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
        errno = ENOSPC;
        return 0;
    }
    // Every byte written is charged to the call's budget here, at the one
    // place writes go through.
    const size_t bytes = size * count;
    if ((size != 0 && bytes / size != count) || !pic_budget_write(bytes)) {
        errno = EFBIG;
        return 0;
    }
    return std::fwrite(data, size, count, stream);
}

bool pic_output_open(PicOutput *out, const char *name) {
    out->final_name = name;
    // Devices and pipes (a terminal, /dev/full, a fifo) are written directly:
    // they cannot be replaced by a rename and hold no earlier contents.
    if (platform_is_special_file(name)) {
        out->temp_name.clear();
        out->stream = std::fopen(name, "wb");
        return out->stream != nullptr;
    }
    // A sibling in the same directory, so the rename stays on one file system.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".~tv%lu_%u.tmp", platform_process_id(),
                      temp_counter.fetch_add(1));
        out->temp_name = out->final_name + suffix;
        out->stream = platform_create_exclusive(out->temp_name.c_str());
        if (out->stream != nullptr) return true;
        if (errno != EEXIST) break;
    }
    out->temp_name.clear();
    return false;
}

bool pic_output_commit(PicOutput *out) {
    if (out->stream == nullptr) return false;
    bool good = std::fflush(out->stream) == 0 && !std::ferror(out->stream);
    int saved = errno;
    good = (std::fclose(out->stream) == 0) && good;
    out->stream = nullptr;
    if (good && out->temp_name.empty()) return true;
    if (out->temp_name.empty()) return false;
    if (good && platform_replace_file(out->temp_name.c_str(), out->final_name.c_str())) {
        out->temp_name.clear();
        return true;
    }
    if (saved != 0 && errno == 0) errno = saved;
    saved = errno;
    std::remove(out->temp_name.c_str());
    errno = saved;
    out->temp_name.clear();
    return false;
}

void pic_output_abort(PicOutput *out) {
    if (out->stream != nullptr) std::fclose(out->stream);
    out->stream = nullptr;
    if (!out->temp_name.empty()) std::remove(out->temp_name.c_str());
    out->temp_name.clear();
}
