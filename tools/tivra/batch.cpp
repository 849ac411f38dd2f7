#include "batch.h"

#include "errors.h"
#include "progress.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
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

std::atomic<unsigned> temp_counter{0};

std::string directory_of(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

std::string base_of(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A new empty file beside `name`, hidden, ending in ".bmp" so that the
// library keeps the name as it is. Empty string and errno on failure.
std::string create_temp_sibling(const std::string &name, int *err) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string temp = directory_of(name) + "/." + base_of(name) + ".tivra" +
                                 std::to_string(getpid()) + "_" +
                                 std::to_string(temp_counter.fetch_add(1)) + ".bmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return temp;
        }
        if (errno != EEXIST) break;
    }
    *err = errno;
    return {};
}

} // namespace

unsigned default_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

std::string produce_file(const Job &job, PicRecord *pic, bool second_record,
                         const Producer &produce, const Verifier &verify) {
    struct stat st {};
    // A device or a pipe (/dev/stdout, /dev/full) is written directly: it
    // cannot be replaced by a rename and holds no earlier contents.
    const bool direct = stat(job.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (direct && S_ISDIR(st.st_mode)) return reason_not_written(EISDIR);

    std::string target = job.output;
    if (!direct) {
        int err = 0;
        target = create_temp_sibling(job.output, &err);
        if (target.empty()) return reason_not_written(err);
    }

    *pic = PicRecord{};
    pic->progress = progress_report;
    library_reset_status();
    errno = 0;
    std::string failure;
    int err = 0;
    {
        std::unique_lock<std::mutex> hold(second_record_lock, std::defer_lock);
        if (second_record) hold.lock();
        failure = produce(job.input.c_str(), target.c_str(), pic);
        err = errno;
    }

    if (direct) {
        if (!failure.empty()) return failure;
        return library_refused() ? reason_from_library(err, false) : std::string();
    }

    const bool written = stat(target.c_str(), &st) == 0 && st.st_size > 0;
    if (failure.empty() && !written) failure = reason_from_library(err, false);
    if (failure.empty() && library_refused()) failure = reason_from_library(err, true);
    if (failure.empty() && verify) failure = verify(*pic);
    if (failure.empty() && std::rename(target.c_str(), job.output.c_str()) != 0)
        failure = reason_not_written(errno);
    if (!failure.empty()) std::remove(target.c_str());
    return failure;
}

int run_batch(const std::vector<Job> &jobs, const BatchSettings &settings, const JobWork &work) {
    if (jobs.empty()) return exit_ok;
    size_t threads = settings.threads == 0 ? 1 : settings.threads;
    if (threads > jobs.size()) threads = jobs.size();
    std::unique_ptr<ProgressSlot[]> slots(new ProgressSlot[threads]);

    std::atomic<size_t> next{0};
    std::atomic<bool> any_failed{false};
    auto worker = [&](size_t index) {
        ProgressSlot *slot = &slots[index];
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size()) break;
            progress_bind(slot);
            slot->busy.store(true);
            PicRecord pic{};
            pic.progress = progress_report;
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
                report_line(jobs[i].input + " -> " + jobs[i].output);
            }
            progress_file_done(reason.empty());
        }
        progress_bind(nullptr);
    };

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
