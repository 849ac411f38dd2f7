#include "batch.h"

#include "errors.h"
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
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

namespace {

// bmpremap, bmpinsert and bmpmerge read their second file into the library's
// one static record: two of them must never run at once.
std::mutex second_record_lock;

// Temporary outputs being written. An interrupted run removes them, and the
// library's own temporary files beside them (their names begin with ours).
std::mutex live_lock;
std::set<std::string> live_temps;

void remove_with_siblings(const std::string &temp) {
    std::remove(temp.c_str());
    const size_t slash = temp.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : temp.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? temp : temp.substr(slash + 1);
    DIR *folder = opendir(dir.c_str());
    if (folder == nullptr) return;
    while (const dirent *entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, base.c_str(), base.size()) == 0)
            std::remove((dir + entry->d_name).c_str());
    }
    closedir(folder);
}

// Waits for SIGINT, SIGTERM or SIGHUP while a batch runs (the workers keep
// them blocked), then removes the temporary outputs and ends the process as
// the signal would. SIGUSR2 from run_batch ends the wait.
// A plain POSIX thread with a small stack: the wait allocates nothing, so the
// thread never sets up a malloc arena of its own (std::thread frees its state
// in the new thread, which costs a quick run about half a millisecond).
void *watch_signals(void *set) {
    const sigset_t signals = *static_cast<const sigset_t *>(set);
    int sig = 0;
    if (sigwait(&signals, &sig) != 0 || sig == SIGUSR2) return nullptr;
    {
        std::lock_guard<std::mutex> hold(live_lock);
        for (const std::string &temp : live_temps)
            remove_with_siblings(temp);
    }
    progress_print(stderr, "tivra: interrupted; unfinished outputs removed\n");
    std::_Exit(128 + sig);
}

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
    std::lock_guard<std::mutex> hold(live_lock);
    live_temps.insert(name);
    return name;
}

void remove_work_file(const std::string &name) {
    std::lock_guard<std::mutex> hold(live_lock);
    std::remove(name.c_str());
    live_temps.erase(name);
}

unsigned default_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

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
    pic->progress = progress_report;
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
    if (!out.temp_name.empty()) {
        std::lock_guard<std::mutex> hold(live_lock);
        live_temps.insert(out.temp_name);
    }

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
    const std::string temp = out.temp_name;
    if (failure->empty()) {
        if (!pic_output_commit(&out).ok()) *failure = reason_not_written(errno);
    } else {
        pic_output_abort(&out);
    }
    if (!temp.empty()) {
        std::lock_guard<std::mutex> hold(live_lock);
        live_temps.erase(temp);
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
        target = output_temp(&err);
        if (target.empty()) return reason_not_written(err);
        std::lock_guard<std::mutex> hold(live_lock);
        live_temps.insert(target);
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
    if (failure.empty()) failure = install_output(target, job.output);
    std::lock_guard<std::mutex> hold(live_lock);
    if (!failure.empty()) std::remove(target.c_str());
    live_temps.erase(target);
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
                report_line(printable_name(jobs[i].input) + " -> " +
                            printable_name(jobs[i].output));
            }
            progress_file_done(reason.empty());
        }
        progress_bind(nullptr);
    };

    sigset_t signals, before;
    sigemptyset(&signals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR2})
        sigaddset(&signals, sig);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t watcher{};
    const bool watching = pthread_create(&watcher, &attr, watch_signals, &signals) == 0;
    pthread_attr_destroy(&attr);
    if (!watching) pthread_sigmask(SIG_SETMASK, &before, nullptr);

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
    if (watching) {
        pthread_kill(watcher, SIGUSR2);
        pthread_join(watcher, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return any_failed.load() ? exit_failed : exit_ok;
}

} // namespace tool
