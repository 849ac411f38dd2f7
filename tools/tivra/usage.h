// The command line around the subcommands: one-line errors, `tivra help [COMMAND]`, and the
// closest command to a misspelt one.
#pragma once

#include "definitions.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace tool {

// The closest of `names` to `typed` by edit distance.
std::string closest_name(const std::string &typed, const std::vector<std::string> &names);

// What `info --json` and the text form show, for the command's help.
std::string info_footer();

// Parses the command line and runs the chosen command: usage on a bare
// `tivra` and on `tivra help [COMMAND]`, every error as one line starting
// "tivra:". Returns the exit status.
int run_command_line(CLI::App &app, int argc, char **argv, const Run &run);

} // namespace tool
