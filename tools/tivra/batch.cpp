#include "batch.h"

#include "errors.h"
#include "interrupt.h"
#include "progress.h"
#include "size_field.h"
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
#include <thread>

namespace tool {

std::string create_work_file(int *err) { return make_temp("work", err); }

void remove_work_file(const std::string &name) { remove_temp(name); }

unsigned default_threads() { return static_cast<unsigned>(pic_processor_count()); }

namespace {

// Runs the job's library calls into `target` on a fresh record, under one
// budget for the whole file (the calls join it; putting the output in place
// afterwards copies what they wrote and is not charged again). `*err` is
// errno as the calls left it, `*result` the result of the last export called.
std::string run_producer(const Job &job, PicRecord *pic, const Producer &produce,
                         const std::string &target, int *err, PicResult *result) {
    *pic = PicRecord{};
    pic->progress = progress_callback();
    errno = 0;
    PicBudgetScope budget;
    std::string failure = produce(job.input.c_str(), target.c_str(), pic);
    *err = errno;
    *result = pic_last_result();
    return failure;
}

// Runs `produce` into an output the library's output module holds open for
// `job.output`: the export writes through the name of the module's
// descriptor (/proc/self/fd/N) straight into its temporary file (or the
// device itself), and the output takes the target's place only when the
// export succeeded. The bytes are written once. False when the module's
// stream cannot be reached by a name (no /proc; Windows).
bool produce_held(const Job &job, PicRecord *pic, const Producer &produce, std::string *failure) {
    if (!tool_has_descriptor_names()) return false;
    PicOutput out;
    if (const PicResult opened = pic_output_open(&out, job.output.c_str()); !opened.ok()) {
        *failure =
            reason_output(job.output, opened == PicStatus::permission_denied ? EACCES : errno);
        return true;
    }
    const int fd = fileno(out.stream);
    // A pipe or a device takes the output in one pass from a finished
    // temporary file, whose size field is set first.
    std::string spool;
    if (out.way == PicOutputWay::direct) {
        int err = 0;
        spool = output_temp(false, &err);
        if (spool.empty()) {
            pic_output_abort(&out);
            *failure = reason_not_written(err);
            return true;
        }
    }
    const std::string name = spool.empty() ? tool_descriptor_name(fd) : spool;

    int err = 0;
    PicResult result;
    *failure = run_producer(job, pic, produce, name, &err, &result);

    const bool written = spool.empty() ? tool_descriptor_size(fd) > 0 : tool_named_size(spool) > 0;
    if (failure->empty() && !written) *failure = reason_for(result, err, false);
    if (failure->empty() && !result.ok()) {
        // A failed write is told with the system's reason, as for any output.
        const bool writing =
            result == PicStatus::write_failed || result == PicStatus::create_failed;
        *failure = reason_for(result, err, !writing);
    }
    if (!spool.empty()) {
        if (failure->empty()) {
            set_bmp_size_field(spool);
            const int from = tool_open_read(spool);
            if (from < 0 || !pic_copy_descriptor(from, fd)) *failure = reason_not_written(errno);
            if (from >= 0) tool_close(from);
        }
        remove_temp(spool);
    }
    if (failure->empty()) {
        if (spool.empty()) set_bmp_size_field(fd);
        const PicResult committed = pic_output_commit(&out);
        if (committed == PicStatus::target_damaged)
            *failure =
                "written in part, the old file is damaged: " + std::string(std::strerror(errno));
        else if (!committed.ok())
            *failure = reason_output(job.output, errno);
    } else {
        pic_output_abort(&out);
    }
    return true;
}

} // namespace

std::string produce_file(const Job &job, PicRecord *pic, const Producer &produce, bool fixed_name) {
    std::string failure;
    if (fixed_name && job.output != "-" && produce_held(job, pic, produce, &failure))
        return failure;

    if (job.output != "-" && tool_file_kind(job.output) == ToolFileKind::directory)
        return reason_output(job.output, EISDIR);

    // Every output is made in a temporary file and put in place once its
    // size field is set: copied to standard output, or into a pipe or a
    // device (/dev/stdout, /dev/full), or in place of a file.
    int err = 0;
    const std::string target = output_temp(!fixed_name, &err);
    if (target.empty()) return reason_not_written(err);

    PicResult result;
    failure = run_producer(job, pic, produce, target, &err, &result);

    const bool written = tool_named_size(target) > 0;
    if (failure.empty() && !written) failure = reason_for(result, err, false);
    if (failure.empty() && !result.ok()) failure = reason_for(result, err, true);
    if (failure.empty()) {
        set_bmp_size_field(target);
        return install_output(target, job.output);
    }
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
    // While standard output carries a picture, nothing else may go there.
    const bool picture_on_stdout =
        std::any_of(jobs.begin(), jobs.end(), [](const Job &job) { return job.output == "-"; });
    FILE *lines = picture_on_stdout ? stderr : stdout;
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
            // Each file's 1-bit dither starts from the same generator state,
            // so its bytes depend neither on earlier files nor on -j.
            pic_mono_seed(0);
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
                // A reason about the output names the output.
                const std::string &output = jobs[i].output;
                const bool names_output = about_output(reason) && !output.empty();
                report_file_error(!names_output   ? shown_name(jobs[i].input)
                                  : output == "-" ? "standard output"
                                                  : output,
                                  reason);
            } else if (settings.verbose && !jobs[i].output.empty()) {
                report_line(printable_name(shown_name(jobs[i].input)) + " -> " +
                                printable_name(jobs[i].output),
                            lines);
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
