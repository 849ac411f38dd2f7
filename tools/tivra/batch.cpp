#include "batch.h"

#include "errors.h"
#include "interrupt.h"
#include "progress.h"
#include "streams.h"

#include "api/tool_api.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

namespace {

// bmpremap, bmpinsert and bmpmerge read their second file into the library's
// one static record: two of them must never run at once.
std::mutex second_record_lock;

} // namespace

std::string create_work_file(int *err) {
    const char *dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tivra-work-XXXXXX.bmp";
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
        *err = errno;
        return {};
    }
    close(fd);
    track_temp(name);
    return name;
}

void remove_work_file(const std::string &name) {
    std::remove(name.c_str());
    untrack_temp(name);
}

unsigned default_threads() { return static_cast<unsigned>(pic_processor_count()); }

namespace {

// Standard output is a pipe or a device that the library can open by its
// /proc name and write straight into. A regular file is not: opened again
// by name it would be written from its start, not where the shell left it
// (nor appended to); a socket cannot be opened by name at all.
bool stdout_is_stream() {
    static const bool have_fd_names = access("/proc/self/fd", F_OK) == 0;
    struct stat st {};
    return have_fd_names && fstat(STDOUT_FILENO, &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

// Runs the job's library calls into `target` on a fresh record, under one
// budget for the whole file (the calls join it; putting the output in place
// afterwards copies what they wrote and is not charged again). `*err` is
// errno as the calls left it, `*result` the result of the last export called.
std::string run_producer(const Job &job, PicRecord *pic, bool second_record,
                         const Producer &produce, const std::string &target, int *err,
                         PicResult *result) {
    *pic = PicRecord{};
    pic->progress = progress_callback();
    errno = 0;
    std::unique_lock<std::mutex> hold(second_record_lock, std::defer_lock);
    if (second_record) hold.lock();
    PicBudgetScope budget;
    std::string failure = produce(job.input.c_str(), target.c_str(), pic);
    *err = errno;
    *result = pic_last_result();
    return failure;
}

// Runs `produce` into an output the library's output module holds open for
// `job.output`: the export writes through /proc/self/fd/N straight into the
// module's temporary file (or the device itself), and the output takes the
// target's place only when the export succeeded. The bytes are written once.
// False when the module's stream cannot be reached by a name (no /proc).
bool produce_held(const Job &job, PicRecord *pic, bool second_record, const Producer &produce,
                  std::string *failure) {
    static const bool have_fd_names = access("/proc/self/fd", F_OK) == 0;
    if (!have_fd_names) return false;
    PicOutput out;
    if (const PicResult opened = pic_output_open(&out, job.output.c_str()); !opened.ok()) {
        *failure = opened == PicStatus::permission_denied ? "not written: permission denied"
                                                          : reason_not_written(errno);
        return true;
    }
    const int fd = fileno(out.stream);
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    track_temp(out.temp_name);

    int err = 0;
    PicResult result;
    *failure = run_producer(job, pic, second_record, produce, name, &err, &result);

    struct stat st {};
    const bool written = out.way == PicOutputWay::direct || (fstat(fd, &st) == 0 && st.st_size > 0);
    if (failure->empty() && !written) *failure = reason_for(result, err, false);
    if (failure->empty() && !result.ok()) {
        // A failed write is told with the system's reason, as for any output.
        const bool writing =
            result == PicStatus::write_failed || result == PicStatus::create_failed;
        *failure = reason_for(result, err, !writing);
    }
    const std::string temp = out.temp_name;
    if (failure->empty()) {
        if (!pic_output_commit(&out).ok()) *failure = reason_not_written(errno);
    } else {
        pic_output_abort(&out);
    }
    untrack_temp(temp);
    return true;
}

} // namespace

std::string produce_file(const Job &job, PicRecord *pic, bool second_record,
                         const Producer &produce, bool fixed_name) {
    std::string failure;
    if (fixed_name && job.output != "-" && produce_held(job, pic, second_record, produce, &failure))
        return failure;

    struct stat st {};
    // A device or a pipe (/dev/stdout, /dev/full) is written directly: it
    // cannot be replaced by a rename and holds no earlier contents.
    bool direct = stat(job.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (direct && S_ISDIR(st.st_mode)) return reason_not_written(EISDIR);

    std::string target = job.output;
    if (job.output == "-") {
        direct = fixed_name && stdout_is_stream();
        if (direct) target = "/proc/self/fd/1";
    }
    if (!direct) {
        int err = 0;
        target = output_temp(&err);
        if (target.empty()) return reason_not_written(err);
        track_temp(target);
    }

    int err = 0;
    PicResult result;
    failure = run_producer(job, pic, second_record, produce, target, &err, &result);

    if (direct) {
        if (!failure.empty()) return failure;
        return result.ok() ? std::string() : reason_for(result, err, false);
    }

    const bool written = stat(target.c_str(), &st) == 0 && st.st_size > 0;
    if (failure.empty() && !written) failure = reason_for(result, err, false);
    if (failure.empty() && !result.ok()) failure = reason_for(result, err, true);
    if (failure.empty()) failure = install_output(target, job.output);
    if (!failure.empty()) std::remove(target.c_str());
    untrack_temp(target);
    return failure;
}

int run_batch(const std::vector<Job> &jobs, const BatchSettings &settings, const JobWork &work) {
    if (jobs.empty()) return exit_ok;
    size_t threads = settings.threads == 0 ? 1 : settings.threads;
    if (threads > jobs.size()) threads = jobs.size();
    std::unique_ptr<ProgressSlot[]> slots(new ProgressSlot[threads]);

    std::atomic<size_t> next{0};
    std::atomic<bool> any_failed{false};
    // -j bounds the threads in all: the files worked on at once share them,
    // each file's library calls banding its rows over its share.
    const int per_file = static_cast<int>(std::max<size_t>(1, settings.threads / threads));
    auto worker = [&](size_t index) {
        pic_set_thread_count(per_file);
        ProgressSlot *slot = &slots[index];
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size()) break;
            progress_bind(slot);
            slot->busy.store(true);
            PicRecord pic{};
            pic.progress = progress_callback();
            std::string reason;
            try {
                reason = work(jobs[i], &pic);
            } catch (const std::exception &e) {
                reason = std::string("failed: ") + e.what();
            }
            slot->busy.store(false);
            if (!reason.empty()) {
                any_failed.store(true);
                report_file_error(jobs[i].input, reason);
            } else if (settings.verbose && !jobs[i].output.empty()) {
                report_line(printable_name(jobs[i].input) + " -> " +
                            printable_name(jobs[i].output));
            }
            progress_file_done(reason.empty());
        }
        progress_bind(nullptr);
    };

    remove_temps_on_interrupt();
    progress_start(jobs.size() == 1 ? jobs[0].input : std::string(), jobs.size(), slots.get(),
                   threads, !settings.quiet);
    if (threads == 1) {
        worker(0);
    } else {
        std::vector<std::thread> pool;
        pool.reserve(threads);
        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back(worker, t);
        for (std::thread &t : pool)
            t.join();
    }
    progress_stop();
    return any_failed.load() ? exit_failed : exit_ok;
}

} // namespace tool
