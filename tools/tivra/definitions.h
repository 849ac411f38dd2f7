// The command-line tree of tivra: every subcommand with its options, help
// texts and footers, in one place.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>

namespace tool {

// What parsing chose to run: set by the chosen subcommand's callback.
using Run = std::function<int()>;

// The whole tree; parsing it sets `run` to the chosen command. When `only`
// names a subcommand, the tree holds that one alone (the cost of building the
// others' parsers is skipped); any other `only` gives the whole tree.
std::unique_ptr<CLI::App> make_app(Run *run, const char *only = nullptr);

} // namespace tool
