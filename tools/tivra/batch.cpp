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

std::string create_work_file(int *err) { return make_temp("work", err); }

void remove_work_file(const std::string &name) { remove_temp(name); }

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
// errno as the calls left it.
std::string run_producer(const Job &job, PicRecord *pic, bool second_record,
                         const Producer &produce, const std::string &target, int *err) {
    *pic = PicRecord{};
    pic->progress = progress_callback();
    library_reset_status();
    errno = 0;
    std::unique_lock<std::mutex> hold(second_record_lock, std::defer_lock);
    if (second_record) hold.lock();
    PicBudgetScope budget;
    std::string failure = produce(job.input.c_str(), target.c_str(), pic);
    *err = errno;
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

    int err = 0;
    *failure = run_producer(job, pic, second_record, produce, name, &err);

    struct stat st {};
    const bool written = out.way == PicOutputWay::direct || (fstat(fd, &st) == 0 && st.st_size > 0);
    if (failure->empty() && !written) *failure = reason_from_library(err, false);
    if (failure->empty() && library_refused()) {
        // A failed write is told with the system's reason, as for any output.
        const PicStatus status = pic_last_status();
        const bool writing =
            status == PicStatus::write_failed || status == PicStatus::create_failed;
        *failure = reason_from_library(err, !writing);
    }
    if (failure->empty()) {
        const PicResult committed = pic_output_commit(&out);
        if (committed == PicStatus::target_damaged)
            *failure =
                "written in part, the old file is damaged: " + std::string(std::strerror(errno));
        else if (!committed.ok())
            *failure = reason_not_written(errno);
    } else {
        pic_output_abort(&out);
    }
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
        target = output_temp(!fixed_name, &err);
        if (target.empty()) return reason_not_written(err);
    }

    int err = 0;
    failure = run_producer(job, pic, second_record, produce, target, &err);

    if (direct) {
        if (!failure.empty()) return failure;
        return library_refused() ? reason_from_library(err, false) : std::string();
    }

    const bool written = stat(target.c_str(), &st) == 0 && st.st_size > 0;
    if (failure.empty() && !written) failure = reason_from_library(err, false);
    if (failure.empty() && library_refused()) failure = reason_from_library(err, true);
    if (failure.empty()) return install_output(target, job.output);
    remove_temp(target);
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
                report_file_error(shown_name(jobs[i].input), reason);
            } else if (settings.verbose && !jobs[i].output.empty()) {
                report_line(printable_name(shown_name(jobs[i].input)) + " -> " +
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
