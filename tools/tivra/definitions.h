// The full command-line parser of tivra, built from the command tables:
// help, `tivra help`, errors and every form of command line it takes.
#pragma once

#include "options.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace tool {

// What parsing chose to run: set by the chosen subcommand's callback.
struct Run {
    const CommandSpec *command = nullptr;
    std::shared_ptr<Values> values;
};

// The whole tree; parsing it sets `run` to the chosen command. When `only`
// names a subcommand, the tree holds that one alone (the cost of building the
// others' parsers is skipped); any other `only` gives the whole tree.
std::unique_ptr<CLI::App> make_app(Run *run, const char *only = nullptr);

} // namespace tool
