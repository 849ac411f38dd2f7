// The command-line tree of tivra: every subcommand with its options, help
// texts and footers, in one place.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>

namespace tool {

// What parsing chose to run: set by the chosen subcommand's callback.
using Run = std::function<int()>;

// The whole tree; parsing it sets `run` to the chosen command.
std::unique_ptr<CLI::App> make_app(Run *run);

} // namespace tool
