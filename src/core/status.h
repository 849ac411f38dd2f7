// Named failure reasons, and the status value every internal operation
// returns.
//
// Inside the library an operation that refuses its input returns why: a
// PicResult holding the reason and, for some reasons, a detail number (the
// header size, the compression code, the depth, the save code). Callers
// pass a failure on unchanged (`if (!s.ok()) return s;`), so the reason and its
// detail travel together from where it arose. Nothing inside the library
// writes the per-thread "last status": each export publishes the status of
// its whole call once, on its way out (pic_publish).
#pragma once

enum class PicStatus {
    ok = 0,
    open_failed,       // the file could not be opened
    create_failed,     // the output file could not be created
    write_failed,      // a write to the output failed
    out_of_memory,     // an allocation failed
    too_large,         // over the byte-count limit (the detail)
    bad_size,          // width or height not usable
    short_header,      // the file ends inside its headers
    bad_header_size,   // unsupported BMP information-header size
    bad_depth,         // unsupported bit count
    bad_compression,   // compression that the reader cannot decode
    bad_argument,      // an argument outside what the operation takes
    unsupported_depth, // the operation does not take the picture's depth
    not_readable,      // identified, but not a format this library reads
    no_picture,        // the record holds no pixels
    not_writable,      // a save format this library names but does not write
    unexpected,        // an exception stopped the call
    permission_denied, // the output exists and the caller may not write it
    not_regular_file,  // an input that is a folder, device, pipe or socket
    bad_limit,         // the byte-count limit setting is not a byte count
    target_damaged,    // a write failed after the existing output had begun to change
};

// What an operation returns: ok, or the reason it refused with its detail.
// Converts from a bare reason and compares with one.
struct [[nodiscard]] PicResult {
    PicStatus status = PicStatus::ok;
    long detail = 0;

    constexpr PicResult() = default;
    constexpr PicResult(PicStatus s, long d = 0) : status(s), detail(d) {} // NOLINT: implicit
    constexpr bool ok() const { return status == PicStatus::ok; }
    friend constexpr bool operator==(const PicResult &a, PicStatus b) { return a.status == b; }
    friend constexpr bool operator==(const PicResult &, const PicResult &) = default;
};

// The first failure of two steps run one after the other: a composite step
// keeps the reason of the part that refused even when a later part worked.
constexpr PicResult pic_first_failure(PicResult first, PicResult second) {
    return first.ok() ? second : first;
}

// Publishes a status as the calling thread's last status. Called by the
// export guard (core/export_guard.h) alone, once per export.
void pic_publish(PicResult result);
// The calling thread's last status, as the last export left it.
PicStatus pic_last_status();
long pic_last_detail();
PicResult pic_last_result();
// One line saying why an operation failed, without its detail.
const char *pic_status_text(PicStatus status);
// Writes the line for `result` with its detail filled in ("unsupported
// header size 41") into `text`, cut to `size` bytes; reads no per-thread
// state. Returns `text`.
const char *pic_result_text(PicResult result, char *text, unsigned size);
// The line for the calling thread's last status.
const char *pic_last_status_message();
