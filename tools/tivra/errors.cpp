#include "errors.h"

#include "progress.h"

#include "core/status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

std::string errno_text(int err) {
    if (err == 0) return "unknown error";
    return std::strerror(err);
}

// Which step a library reason belongs to: reading the input, writing the
// output, or the operation in between.
struct ReasonPrefix {
    PicStatus status;
    const char *prefix;
    bool use_errno; // the system's text says more than the library's own
};

constexpr ReasonPrefix reason_prefixes[] = {
    {PicStatus::open_failed, "cannot open", true},
    {PicStatus::create_failed, "not written", true},
    {PicStatus::write_failed, "not written", true},
    {PicStatus::out_of_memory, "failed", false},
    {PicStatus::too_large, "not readable", false},
    {PicStatus::bad_size, "not readable", false},
    {PicStatus::short_header, "not readable", false},
    {PicStatus::bad_header_size, "not readable", false},
    {PicStatus::bad_depth, "not readable", false},
    {PicStatus::bad_compression, "not readable", false},
    {PicStatus::not_readable, "not readable", false},
    {PicStatus::bad_argument, "refused", false},
    {PicStatus::unsupported_depth, "refused", false},
    {PicStatus::no_picture, "failed", false},
};

} // namespace

std::string reason_cannot_open(int err) { return "cannot open: " + errno_text(err); }

std::string reason_not_written(int err) { return "not written: " + errno_text(err); }

std::string reason_from_library(int err, bool after_read) {
    const PicStatus status = pic_last_status();
    if (status == PicStatus::ok) return "failed: no output was produced";
    if (after_read) return std::string("failed: ") + pic_last_status_message();
    for (const ReasonPrefix &row : reason_prefixes) {
        if (row.status != status) continue;
        if (row.use_errno && err != 0) return std::string(row.prefix) + ": " + errno_text(err);
        return std::string(row.prefix) + ": " + pic_last_status_message();
    }
    return std::string("failed: ") + pic_last_status_message();
}

bool library_refused() { return pic_last_status() != PicStatus::ok; }

void library_reset_status() { pic_set_status(PicStatus::ok, 0); }

void report_file_error(const std::string &name, const std::string &reason) {
    progress_print(stderr, "tivra: " + name + ": " + reason + "\n");
}

void report_error(const std::string &message) {
    progress_print(stderr, "tivra: " + message + "\n");
}

void report_line(const std::string &line) { progress_print(stdout, line + "\n"); }

} // namespace tool
