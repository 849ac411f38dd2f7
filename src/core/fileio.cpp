#include "core/fileio.h"

#include "core/budget.h"
#include "core/status.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::atomic<long> write_countdown{0};
std::atomic<long> write_counter{0};

PicResult refuse(PicStatus status, int err) {
    errno = err;
    return status;
}

// Writers hand an output whole blocks of rows: each goes to the system in
// one call, never through a stdio buffer.
void unbuffered(FILE *stream) { std::setvbuf(stream, nullptr, _IONBF, 0); }

// An output that takes an existing file's place: ext4 writes the whole new
// file to disk the moment it replaces the old one (so that a crash leaves
// one or the other, never an empty file), on the caller's thread, after
// the last row. Such outputs start writing back as their blocks come
// instead, so the end finds little left to write; the work is the same,
// done while the rows are still being made.
constexpr uint64_t writeback_step = uint64_t{4} << 20;

struct EarlyWriteback {
    FILE *stream = nullptr;
    uint64_t file[2] = {0, 0}; // the file it writes (device, number)
    uint64_t started = 0;      // written back from here on when asked next
    uint64_t waiting = 0;      // bytes written since
};

std::mutex early_lock;
EarlyWriteback early[8];

// Adds `stream`, writing `file`, to the outputs that write back early.
void write_back_early(FILE *stream, const uint64_t file[2]) {
    const std::lock_guard<std::mutex> held(early_lock);
    for (EarlyWriteback &e : early) {
        if (e.stream != nullptr) continue;
        e = EarlyWriteback{stream, {file[0], file[1]}, 0, 0};
        return;
    }
}

// Adds a stream opened on a file that an early output already writes (the
// tool hands the library its output by a descriptor's name).
void join_early(FILE *stream) {
    uint64_t file[2];
    if (!platform_file_identity(stream, file)) return;
    bool known = false;
    {
        const std::lock_guard<std::mutex> held(early_lock);
        for (const EarlyWriteback &e : early)
            known = known || (e.stream != nullptr && e.file[0] == file[0] && e.file[1] == file[1]);
    }
    if (known) write_back_early(stream, file);
}

void leave_early(FILE *stream) {
    const std::lock_guard<std::mutex> held(early_lock);
    for (EarlyWriteback &e : early)
        if (e.stream == stream) e = EarlyWriteback{};
}

// Names of the temporary files made and not yet put in place or removed,
// where a signal handler reaches them without a lock or an allocation. A
// slot is free (0), being filled (1) or live (2). Names are recorded while
// interrupts are held, so no such file exists unrecorded when a handler
// runs; once removal has begun no slot is filled again.
constexpr size_t temp_slots = 64;
constexpr size_t temp_path_max = 4096;
std::atomic<int> temp_state[temp_slots];
char temp_paths[temp_slots][temp_path_max];
std::atomic<bool> temps_removed{false};

void remove_temp(PicOutput *out) {
    if (out->temp_name.empty()) return;
    const int saved = errno;
    pic_forget_temp(out->temp_name);
    platform_remove_file(out->temp_name.c_str());
    errno = saved;
    out->temp_name.clear();
}
} // namespace

bool pic_record_temp(const std::string &name) {
    if (name.empty() || name.size() >= temp_path_max) return false;
    for (size_t i = 0; i < temp_slots; ++i) {
        int expected = 0;
        if (!temp_state[i].compare_exchange_strong(expected, 1)) continue;
        if (temps_removed.load()) {
            temp_state[i].store(0);
            return false;
        }
        std::memcpy(temp_paths[i], name.c_str(), name.size() + 1);
        temp_state[i].store(2);
        return true;
    }
    return false;
}

void pic_forget_temp(const std::string &name) {
    for (size_t i = 0; i < temp_slots; ++i) {
        if (temp_state[i].load() != 2 || name != temp_paths[i]) continue;
        temp_state[i].store(0);
        return;
    }
}

void pic_remove_temps() {
    temps_removed.store(true);
    for (size_t i = 0; i < temp_slots; ++i)
        if (temp_state[i].load() == 2) platform_remove_file(temp_paths[i]);
}

PicInterruptHold::PicInterruptHold() { platform_hold_interrupts(); }
PicInterruptHold::~PicInterruptHold() { platform_release_interrupts(); }
bool pic_defer_interrupt(int sig) { return platform_defer_interrupt(sig); }

void pic_fail_write_at(long n) { write_countdown.store(n < 0 ? 0 : n); }
long pic_write_count() { return write_counter.load(); }

bool pic_write_allowed(size_t bytes) {
    write_counter.fetch_add(1, std::memory_order_relaxed);
    if (write_countdown.load(std::memory_order_relaxed) > 0 &&
        write_countdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
        errno = ENOSPC;
        return false;
    }
    // Every byte written is charged to the call's budget here, at the one
    // place writes go through.
    if (!pic_budget_write(bytes)) {
        errno = EFBIG;
        return false;
    }
    return true;
}

size_t pic_fwrite(const void *data, size_t size, size_t count, FILE *stream) {
    const size_t bytes = size * count;
    if (size != 0 && bytes / size != count) {
        write_counter.fetch_add(1, std::memory_order_relaxed);
        errno = EFBIG;
        return 0;
    }
    if (!pic_write_allowed(bytes)) return 0;
    const size_t written = std::fwrite(data, size, count, stream);
    if (written == count) pic_output_wrote(stream, bytes);
    return written;
}

void pic_output_wrote(FILE *stream, size_t bytes) {
    EarlyWriteback *due = nullptr;
    uint64_t from = 0;
    {
        const std::lock_guard<std::mutex> held(early_lock);
        for (EarlyWriteback &e : early) {
            if (e.stream != stream) continue;
            e.waiting += bytes;
            if (e.waiting >= writeback_step) {
                e.waiting = 0;
                due = &e;
                from = e.started;
            }
            break;
        }
    }
    if (due == nullptr) return;
    // Asked without the lock, which other outputs' writers take: the system
    // may make this wait while its queue of writes is full. Only this
    // stream's one writer changes its entry meanwhile.
    const uint64_t reached = platform_start_writeback(stream, from);
    const std::lock_guard<std::mutex> held(early_lock);
    if (due->stream == stream) due->started = reached;
}

PicResult pic_output_open(PicOutput *out, const char *name) {
    *out = PicOutput{};
    out->final_name = name;
    PlatformTarget target;
    if (!platform_resolve_output(name, &target)) return refuse(PicStatus::create_failed, errno);
    out->target = target.path;
    out->existed = target.exists;
    if (target.directory) return refuse(PicStatus::create_failed, EISDIR);
    if (target.direct) {
        out->way = PicOutputWay::direct;
        out->stream = platform_open_direct(out->target.c_str());
        if (out->stream == nullptr) return refuse(PicStatus::create_failed, errno);
        unbuffered(out->stream);
        join_early(out->stream);
        return PicStatus::ok;
    }
    if (target.exists && !target.writable) {
        const int err = target.access_error;
        return refuse(err == EACCES || err == EPERM ? PicStatus::permission_denied
                                                    : PicStatus::create_failed,
                      err);
    }
    out->way = target.shared ? PicOutputWay::copy_into : PicOutputWay::replace;
    // A temporary file that has a name is recorded before a signal can end
    // the process.
    const PicInterruptHold hold;
    out->stream = platform_create_temp(out->target.c_str(), &out->temp_name);
    if (out->stream == nullptr && target.exists && (errno == EACCES || errno == EPERM)) {
        // A writable file in a folder we may not add to: "wb" would rewrite
        // it in place, so the bytes are gathered in the temporary folder and
        // copied in.
        char folder[256];
        if (platform_temp_dir(folder, sizeof folder)) {
            out->way = PicOutputWay::copy_into;
            out->stream =
                platform_create_temp((std::string(folder) + "x").c_str(), &out->temp_name);
        }
    }
    if (out->stream == nullptr) return refuse(PicStatus::create_failed, errno);
    if (!out->temp_name.empty()) pic_record_temp(out->temp_name);
    unbuffered(out->stream);
    uint64_t file[2];
    if (out->way == PicOutputWay::replace && out->existed &&
        platform_file_identity(out->stream, file))
        write_back_early(out->stream, file);
    return PicStatus::ok;
}

PicResult pic_output_commit(PicOutput *out) {
    if (out->stream == nullptr) return PicStatus::write_failed;
    FILE *stream = out->stream;
    leave_early(stream);
    // From here the target changes: a signal waits until it is whole again
    // (renamed into place, or rewritten to its end).
    const PicInterruptHold hold;
    bool good = std::fflush(stream) == 0 && !std::ferror(stream);
    bool damaged = false;
    if (good && out->way == PicOutputWay::replace) {
        if (out->existed) platform_copy_attributes(stream, out->target.c_str());
        good = platform_name_temp(stream, out->target.c_str(), &out->temp_name);
    }
    if (good && out->way == PicOutputWay::copy_into)
        good = platform_copy_into(stream, out->target.c_str(), &damaged);
    const int saved = errno;
    good = std::fclose(stream) == 0 && good;
    if (!good && saved != 0) errno = saved;
    out->stream = nullptr;
    if (good && out->way == PicOutputWay::replace)
        good = platform_replace_file(out->temp_name.c_str(), out->target.c_str());
    if (good && out->way == PicOutputWay::replace) {
        pic_forget_temp(out->temp_name);
        out->temp_name.clear();
    }
    remove_temp(out);
    if (damaged) return PicStatus::target_damaged;
    return good ? PicStatus::ok : PicStatus::write_failed;
}

void pic_output_abort(PicOutput *out) {
    const PicInterruptHold hold;
    if (out->stream != nullptr) {
        leave_early(out->stream);
        std::fclose(out->stream);
    }
    out->stream = nullptr;
    remove_temp(out);
}

PicResult pic_output_install(const char *source, const char *name) {
    FILE *in = nullptr;
    if (PicResult s = pic_open_input(source, &in); !s.ok()) return s;
    PicOutput out;
    if (PicResult s = pic_output_open(&out, name); !s.ok()) {
        std::fclose(in);
        return s;
    }
    unsigned char block[65536];
    bool good = true;
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof block, in);
        if (got > 0 && pic_fwrite(block, 1, got, out.stream) != got) good = false;
        if (!good || got < sizeof block) break;
    }
    if (std::ferror(in)) good = false;
    std::fclose(in);
    if (!good) {
        const int saved = errno;
        pic_output_abort(&out);
        return refuse(PicStatus::write_failed, saved);
    }
    if (PicResult s = pic_output_commit(&out); !s.ok()) return s;
    std::remove(source);
    return PicStatus::ok;
}

bool pic_copy_descriptor(int from, int to) { return platform_copy_descriptor(from, to); }

PicResult pic_open_input(const char *name, FILE **stream) {
    *stream = nullptr;
    if (name == nullptr) return refuse(PicStatus::open_failed, ENOENT);
    bool not_regular = false;
    *stream = platform_open_input(name, &not_regular);
    if (*stream == nullptr)
        return refuse(not_regular ? PicStatus::not_regular_file : PicStatus::open_failed, errno);
    return PicStatus::ok;
}
