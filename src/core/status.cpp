/*
 * Holds each thread's last published status and turns statuses into text. pic_publish stores the
 * pair that the pic_last functions read back, and the message functions look up a format by status
 * and fill in the detail. Since the state is thread-local, it needs no lock and one thread does
 * not see another's failure.
 */
#include "core/status.h"

#include "core/budget.h"

#include <cstdio>

namespace {
thread_local PicStatus last_status = PicStatus::ok;
thread_local long last_detail = 0;
thread_local char last_message[128];

struct StatusText {
    PicStatus status;
    const char *text; // may hold one %ld for the detail (%s: the quoted setting)
};

// Rows are found by status, not by position, so their order is free; a status with no row gets the
// fallback text.
constexpr StatusText status_texts[] = {
    {PicStatus::ok, "ok"},
    {PicStatus::open_failed, "cannot open file"},
    {PicStatus::create_failed, "cannot create output file"},
    {PicStatus::write_failed, "write failed"},
    {PicStatus::out_of_memory, "out of memory"},
    {PicStatus::too_large, "picture too large for the limit of %ld bytes"},
    {PicStatus::bad_size, "width or height not usable"},
    {PicStatus::short_header, "file ends inside its headers"},
    {PicStatus::bad_header_size, "unsupported header size %ld"},
    {PicStatus::bad_depth, "unsupported bit count %ld"},
    {PicStatus::bad_compression, "compression %ld not readable"},
    {PicStatus::bad_argument, "argument out of range"},
    {PicStatus::unsupported_depth, "operation does not take %ld-bit pictures"},
    {PicStatus::not_readable, "format not readable"},
    {PicStatus::no_picture, "no picture"},
    {PicStatus::not_writable, "save format %ld is not written by this library"},
    {PicStatus::unexpected, "unexpected failure"},
    {PicStatus::permission_denied, "permission denied"},
    {PicStatus::not_regular_file, "not a regular file"},
    {PicStatus::bad_limit, "TIVRA_MAX_PIXEL_BYTES is not a byte count: '%s'"},
    {PicStatus::target_damaged, "write failed; the existing file was changed in part"},
};
} // namespace

void pic_publish(PicResult result) {
    last_status = result.status;
    last_detail = result.detail;
}

PicStatus pic_last_status() { return last_status; }
long pic_last_detail() { return last_detail; }
PicResult pic_last_result() { return {last_status, last_detail}; }

const char *pic_status_text(PicStatus status) {
    for (const StatusText &row : status_texts)
        if (row.status == status) return row.text;
    return "unknown failure";
}

const char *pic_result_text(PicResult result, char *text, unsigned size) {
    const char *format = pic_status_text(result.status);
    // This row's format takes a string and the others a long or nothing, so the argument must
    // match; printf ignores a surplus argument.
    if (result.status == PicStatus::bad_limit)
        std::snprintf(text, size, format, pic_budget_bad_setting());
    else
        std::snprintf(text, size, format, result.detail);
    return text;
}

// The text lives in a per-thread buffer, so the next call on the same thread overwrites it.
const char *pic_last_status_message() {
    return pic_result_text(pic_last_result(), last_message, sizeof last_message);
}
