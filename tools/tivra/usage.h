// The command line around the subcommands: range checks that speak in the
// option's own units, one-line errors, `tivra help [COMMAND]`, and the
// closest command to a misspelt one.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <initializer_list>
#include <string>

namespace tool {

// Values from `low` to `high`; `range` says so in the option's units,
// e.g. "0 to 89 degrees".
CLI::Validator within(double low, double high, const std::string &range);
// Values above `low` up to `high`.
CLI::Validator within_above(double low, double high, const std::string &range);
// Values from `low` up (to the largest int).
CLI::Validator at_least(int low, const std::string &range);
// Options of which at most one may be given.
void exclude_each_other(std::initializer_list<CLI::Option *> options);

// The closest of `names` to `typed` by edit distance.
std::string closest_name(const std::string &typed, const std::vector<std::string> &names);

// What `info --json` and the text form show, for the command's help.
std::string info_footer();

// Parses the command line and runs the chosen command: usage on a bare
// `tivra` and on `tivra help [COMMAND]`, every error as one line starting
// "tivra:". Returns the exit status.
int run_command_line(CLI::App &app, int argc, char **argv, const std::function<int()> &run);

} // namespace tool
