// Every subcommand and option of tivra as data: the tables the command-line
// parser is built from (help, errors, `tivra help`, completion).
#pragma once

#include "commands.h"

#include <array>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tool {

// Options of the commands that are not files or one of the argument groups.
struct MoreArgs {
    bool json = false, headers = false, file_image = false;
    double amount = 2.5;                         // sharpen and blur
    std::string format = "bmp";                  // save
    std::string name;                            // the effect or the operation code
    std::vector<std::vector<std::string>> steps; // chain: each step's words
    bool operator==(const MoreArgs &) const = default;
};

// Everything a command line can set. An option names its value by a member
// of one of the groups; a command takes the groups it needs.
struct Values : FileArgs,
                CopyArgs,
                ConvertArgs,
                ResizeArgs,
                CropArgs,
                RotateArgs,
                AdjustArgs,
                OverlayArgs,
                MoreArgs {
    bool operator==(const Values &) const = default;
};

// Where an option's value goes; the member's type is the option's kind (a
// bool member is a flag).
using Field = std::variant<bool Values::*, int Values::*, unsigned Values::*, double Values::*,
                           std::string Values::*, std::vector<std::string> Values::*>;

// Values from `low` (above it when `low_open`) to `high`; `says` names the
// range in the option's units ("0 to 89 degrees"). No check without `says`.
struct Range {
    double low = 0, high = 0;
    bool low_open = false;
    const char *says = nullptr;
};

struct OptionDef {
    const char *names; // "-W,--width"; a positional argument has a bare name
    Field field;
    const char *help;
    const char *type_name = nullptr; // nullptr: the parser's own for the kind
    Range range = {};
    bool required = false;
    unsigned excludes = 0; // options sharing a bit cannot be given together
};

struct CommandDef {
    const char *name;
    const char *what;                        // the one-line description
    std::string (*describe)() = nullptr;     // makes it when `what` is nullptr
    std::span<const OptionDef> leading = {}; // arguments before the files (effect NAME)
    bool takes_files = false;                // IN OUT or -o DIR IN..., -j, -q, -v, --allow-short
    std::span<const OptionDef> options = {}; // the command's own, after the file options
    std::string (*footer)() = nullptr;
    int (*run)(Values &) = nullptr;
};

// The file options every picture-writing command takes, `files` first.
std::span<const OptionDef> file_option_defs();
// Every command, in the order `tivra --help` lists them.
std::span<const CommandDef> command_defs();
const CommandDef *find_command_def(const char *name);
// The command's arguments in the order the parser takes them: the leading
// ones, the file options when it takes files, then its own.
std::array<std::span<const OptionDef>, 3> option_groups(const CommandDef &c);

// Empty when `text` is a number in `range` (a whole one when `whole`); else
// the message.
std::string range_problem(const std::string &text, const Range &range, bool whole = false);

// Runs the parsed command: a UsageError is one line and exit status 2, any
// other error one line prefixed with the command's name and status 1.
int run_command(const CommandDef &c, Values &values);

} // namespace tool
