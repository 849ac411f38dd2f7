// The command line: the argument parser built from the command tables,
// with help, `tivra help [COMMAND]`, one-line errors and the closest command
// to a misspelt one.
#pragma once

#include "options.h"

#include <string>
#include <vector>

namespace tool {

// The closest of `names` to `typed` by edit distance.
std::string closest_name(const std::string &typed, const std::vector<std::string> &names);

// Parses one step of a chain, a picture command and its options, as the
// command's own parser would with files after it. Throws UsageError.
struct Values;
Values parse_step(const std::vector<std::string> &words, size_t number);

// Parses the command line and runs the chosen command: usage on a bare
// `tivra` and on `tivra help [COMMAND]`, every error as one line starting
// "tivra:". Returns the exit status.
int run_command_line(int argc, char **argv);

} // namespace tool
