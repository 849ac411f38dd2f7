/*
 * Turns failed system calls and library results into one-line reasons and prints them. Callers
 * build a reason from an errno value or a PicResult, then hand it with the file's name to
 * report_file_error, which escapes the name. All printing goes through progress_print. The opening
 * words of a reason carry meaning: about_output recognises output failures by them, so the
 * builders and that test must change together.
 */
#include "errors.h"

#include "progress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

std::string errno_text(int err) {
    // A value of 0 means no error was recorded, and strerror would describe it as success.
    if (err == 0) return "unknown error";
    // The text may be overwritten by a later strerror call, so it is copied into the returned
    // string at once.
    return std::strerror(err);
}

// Which step a library reason belongs to: reading the input, writing the
// output, or the operation in between. One prefix a reason.
enum class Step { reading, writing, operation };
struct ReasonPrefix {
    PicStatus status;
    Step step;
    const char *prefix;
    bool use_errno; // the system's text says more than the library's own
};

// The first row with the status is used, so each status appears once. One without a row falls
// through to the plain "failed: " in reason_for.
constexpr ReasonPrefix reason_prefixes[] = {
    {PicStatus::open_failed, Step::reading, "cannot open", true},
    {PicStatus::create_failed, Step::writing, "not written", true},
    {PicStatus::write_failed, Step::writing, "not written", true},
    {PicStatus::target_damaged, Step::writing, "written in part, the old file is damaged", true},
    {PicStatus::out_of_memory, Step::operation, "failed", false},
    {PicStatus::too_large, Step::operation, "refused", false}, // wherever the limit was crossed
    {PicStatus::bad_size, Step::reading, "not readable", false},
    {PicStatus::short_header, Step::reading, "not readable", false},
    {PicStatus::bad_header_size, Step::reading, "not readable", false},
    {PicStatus::bad_depth, Step::reading, "not readable", false},
    {PicStatus::bad_compression, Step::reading, "not readable", false},
    {PicStatus::not_readable, Step::reading, "not readable", false},
    {PicStatus::bad_argument, Step::operation, "refused", false},
    {PicStatus::unsupported_depth, Step::operation, "refused", false},
    {PicStatus::no_picture, Step::operation, "failed", false},
};

// Where the byte limit behind "picture too large" comes from; at the
// largest limit there is, no setting helps.
std::string limit_hint(PicResult result) {
    if (result.status != PicStatus::too_large) return "";
    return result.detail < pic_default_limit ? " (TIVRA_MAX_PIXEL_BYTES sets the limit)"
                                             : " (the largest limit there is)";
}

} // namespace

std::string reason_cannot_open(int err) { return "cannot open: " + errno_text(err); }

std::string reason_not_written(int err) { return "not written: " + errno_text(err); }

std::string reason_output(const std::string &output, int err) {
    switch (err) {
    case ENOENT: {
        // The separator is kept, so "out/x.bmp" names "out/" and "/x.bmp" names "/" rather than
        // nothing. A bare "x.bmp" gives ".".
        const size_t slash = output.find_last_of(tool_path_separators());
        const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
        return "not written: no folder " + printable_name(folder) +
               " (make it first; -o DIR makes the folder it is given)";
    }
    case EISDIR: return "not written: it is a folder; give a file name, or -o DIR to write into it";
    case EACCES:
    case EPERM: return "not written: permission denied (the file or its folder is not writable)";
    default: return reason_not_written(err);
    }
}

// rfind with position 0 tests only the start of the text. The two prefixes must match those in
// reason_prefixes, reason_output and reason_not_written.
bool about_output(const std::string &reason) {
    return reason.rfind("not written", 0) == 0 || reason.rfind("written in part", 0) == 0;
}

// For open_failed before the read, a nonzero err gives "cannot open: " and the system's text, and
// err 0 gives the library's text. After the read the same status gives "failed: " and the
// library's text.
std::string reason_for(PicResult result, int err, bool after_read) {
    if (result.ok()) return "failed: no output was produced";
    char text[160];
    const std::string message = pic_result_text(result, text, sizeof text) + limit_hint(result);
    for (const ReasonPrefix &row : reason_prefixes) {
        if (row.status != result.status) continue;
        // After the read, the operation's own refusal or failure: the
        // library's text, never errno.
        if (after_read && row.step != Step::operation) break;
        if (row.use_errno && err != 0) return std::string(row.prefix) + ": " + errno_text(err);
        return std::string(row.prefix) + ": " + message;
    }
    return "failed: " + message;
}

// Gives the byte count of the valid UTF-8 character at `at`, or 0 when the bytes there do not form
// one. `at` must lie inside the text.
size_t utf8_length(const std::string &text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned first = byte(at);
    if (first < 0x80) return 1;
    size_t length = 0;
    unsigned low = 0x80, high = 0xbf; // range of the second byte
    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        if (first == 0xe0) low = 0xa0;  // no overlong forms
        if (first == 0xed) high = 0x9f; // no surrogates
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        if (first == 0xf0) low = 0x90;
        if (first == 0xf4) high = 0x8f; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past a character cut off at the
    // end.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    return length;
}

// Valid UTF-8 is kept, while control and malformed bytes become \x and two hex digits, so a
// newline prints as \x0a and cannot break the one-line message.
std::string printable_name(const std::string &name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const auto u = static_cast<unsigned char>(name[i]);
        const size_t length = utf8_length(name, i);
        if (length > 1) {
            out.append(name, i, length);
            i += length;
            continue;
        }
        // A backslash is escaped where it may be part of a name (on Windows
        // it only parts folders).
        if (u == '\\' && std::strchr(tool_path_separators(), '\\') == nullptr) {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7f || length == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        } else {
            out += static_cast<char>(u);
        }
        // A malformed byte advances by one only, so a valid character right after it is still
        // recognised.
        ++i;
    }
    return out;
}

// Takes the raw name and escapes it here. The reason is added as it is, since reason_output has
// already escaped its folder and a second pass would double the backslashes.
void report_file_error(const std::string &name, const std::string &reason) {
    progress_print(stderr, "tivra: " + printable_name(name) + ": " + reason + "\n");
}

void report_error(const std::string &message) {
    progress_print(stderr, "tivra: " + message + "\n");
}

void report_line(const std::string &line, FILE *stream) { progress_print(stream, line + "\n"); }

} // namespace tool
