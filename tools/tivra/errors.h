// Failure reasons for one file, as the tool prints them: one line naming the
// file and what went wrong ("not readable: unsupported header size 41").
#pragma once

#include "api/tool_api.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace tool {

// Exit codes of the tool.
constexpr int exit_ok = 0;     // every file succeeded
constexpr int exit_failed = 1; // at least one file failed
constexpr int exit_usage = 2;  // the command line was wrong

// "cannot open: No such file or directory" for an errno value.
std::string reason_cannot_open(int err);
// "not written: No space left on device".
std::string reason_not_written(int err);
// Why `output` could not be written, with what to do where the system's
// reason alone does not say it: a missing folder, a folder given as the
// output, no permission.
std::string reason_output(const std::string &output, int err);
// The reason is about the output (not written, or written in part), so the
// error line names the output rather than the input.
bool about_output(const std::string &reason);
// A library result as the tool prints it, with the prefix of the step the
// reason belongs to ("not readable: ...", "not written: ..."). `err` is
// errno as it stood right after the call; `after_read` says the input was
// read, so a reason of the reading step came from the operation itself.
std::string reason_for(PicResult result, int err, bool after_read);

// Length of the well-formed UTF-8 sequence starting at text[at] (1 to 4),
// or 0 when the bytes there are not one.
size_t utf8_length(const std::string &text, size_t at);
// A file name as it may be shown on a terminal: control characters (and
// bytes that are not UTF-8) as \xHH, a backslash doubled.
std::string printable_name(const std::string &name);

// Prints "tivra: NAME: REASON" on stderr as one line, clearing a progress
// bar that may stand on the terminal line first.
void report_file_error(const std::string &name, const std::string &reason);
// Prints "tivra: MESSAGE" on stderr (usage errors and the like).
void report_error(const std::string &message);
// Prints a line on `stream` (stdout, or stderr while stdout carries a
// picture), in turn with progress drawing and error lines.
void report_line(const std::string &line, FILE *stream = stdout);

} // namespace tool
