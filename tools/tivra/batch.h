// Runs one command over many files: each file has its own record, files are
// worked on by N threads, a failing file is reported on one line and never
// stops the others, and an output appears only when it was written whole.
#pragma once

#include "tivra1.h"

#include <functional>
#include <string>
#include <vector>

namespace tool {

struct Job {
    std::string input;
    std::string output; // final name; empty for commands that write nothing
};

struct BatchSettings {
    unsigned threads = 1;
    bool quiet = false;   // no progress bar
    bool verbose = false; // one line per file written
};

// One file's work: empty on success, else the reason for the error line.
using JobWork = std::function<std::string(const Job &job, PicRecord *pic)>;

// Returns exit_ok when every job succeeded, else exit_failed.
int run_batch(const std::vector<Job> &jobs, const BatchSettings &settings, const JobWork &work);

// Writes `out` through `produce`, which is handed the input name, the name to
// write and the record. The name is the output module's temporary file for
// `job.output` (/proc/self/fd/N); when `fixed_name` is false (the producer
// changes the name's extension), for `-`, for a pipe or a device, or without
// /proc, it is a temporary file of the tool's own that is copied into place
// once finished. Either way the file-size field is set before the output is
// installed. The output replaces `job.output` only when it was written whole
// and the library reported no refusal; otherwise nothing is left behind and
// the reason is returned. Calls run side by side on the batch's threads: the
// library keeps no state shared between threads.
using Producer = std::function<std::string(const char *in, const char *out, PicRecord *pic)>;
std::string produce_file(const Job &job, PicRecord *pic, const Producer &produce,
                         bool fixed_name = true);

// A new empty work file in the temporary folder, ending in ".bmp", removed
// with the unfinished outputs when the run is interrupted. Empty and errno
// in `err` on failure.
std::string create_work_file(int *err);
void remove_work_file(const std::string &name);

// Number of processors, at least 1.
unsigned default_threads();

} // namespace tool
