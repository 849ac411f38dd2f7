/*
 * Finds commands and their option groups in the tables, checks numeric values, and runs a command,
 * turning its exceptions into exit codes.
 */
#include "options.h"

#include "errors.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tool {

namespace {

// The typed value as a number, or false when it is not one.
bool number_of(const std::string &text, double *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // NaN is the one value unequal to itself, so "nan" is refused.
    return *end == '\0' && *value == *value;
}

} // namespace

const CommandDef *find_command_def(const char *name) {
    for (const CommandDef &c : command_defs())
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

std::array<std::span<const OptionDef>, 3> option_groups(const CommandDef &c) {
    return {c.leading, c.takes_files ? file_option_defs() : std::span<const OptionDef>{},
            c.options};
}

// The messages append range.says, so the caller must make sure it is set. With low 0 and low_open,
// 0 is refused and 0.1 passes.
std::string range_problem(const std::string &text, const Range &range, bool whole) {
    double v = 0;
    if (!number_of(text, &v)) return text + " is not a number; give " + range.says;
    if (whole && std::trunc(v) != v) return text + " is not a whole number; give " + range.says;
    if ((range.low_open ? v <= range.low : v < range.low) || v > range.high)
        return text + " is out of range; give " + range.says;
    return {};
}

// Handlers are tried in order, so a UsageError gives exit_usage before the general handler is
// considered.
int run_command(const CommandDef &c, Values &values) {
    try {
        return c.run(values);
    } catch (const UsageError &e) {
        report_error(e.what());
        return exit_usage;
    } catch (const std::exception &e) {
        report_error(std::string(c.name) + ": " + e.what());
        return exit_failed;
    }
}

} // namespace tool
