#include "options.h"

#include "errors.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace tool {

namespace {

// The typed value as a number, or false when it is not one.
bool number_of(const std::string &text, double *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0' && *value == *value;
}

// A whole number in plain decimal without a sign or leading zeros, up to
// `most`. (The full parser reads 010 as octal and 0x10 as hexadecimal:
// such values are left to it.)
bool plain_whole(const char *text, unsigned long long most, unsigned long long *value) {
    const size_t length = std::strlen(text);
    if (length == 0 || length > 10 || (text[0] == '0' && length > 1)) return false;
    unsigned long long v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<unsigned long long>(text[i] - '0');
    }
    *value = v;
    return v <= most;
}

// Digits, optionally a point and more digits; converted the way the full
// parser converts (through long double).
bool plain_real(const char *text, double *value) {
    size_t i = 0, digits = 0;
    while (text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (digits == 0) return false;
    if (text[i] == '.') {
        ++i;
        size_t fraction = 0;
        while (text[i] >= '0' && text[i] <= '9')
            ++i, ++fraction;
        if (fraction == 0) return false;
    }
    if (text[i] != '\0') return false;
    *value = static_cast<double>(std::strtold(text, nullptr));
    return true;
}

// True when `arg` is one of the comma-separated `names`.
bool named(const char *names, const char *arg) {
    const size_t length = std::strlen(arg);
    for (const char *at = names;;) {
        const char *comma = std::strchr(at, ',');
        const size_t n = comma != nullptr ? static_cast<size_t>(comma - at) : std::strlen(at);
        if (n == length && std::strncmp(at, arg, n) == 0) return true;
        if (comma == nullptr) return false;
        at = comma + 1;
    }
}

// Stores `text` as the option's value; false when it is not a plain one.
bool store(const OptionDef &def, const char *text, Values *values) {
    if (text[0] == '\0' || text[0] == '-') return false;
    if (def.range.says != nullptr && !range_problem(text, def.range).empty()) return false;
    return std::visit(
        [&](auto member) {
            auto &value = values->*member;
            using T = std::remove_reference_t<decltype(value)>;
            unsigned long long whole = 0;
            if constexpr (std::is_same_v<T, int>) {
                if (!plain_whole(text, INT_MAX, &whole)) return false;
                value = static_cast<int>(whole);
            } else if constexpr (std::is_same_v<T, unsigned>) {
                if (!plain_whole(text, UINT_MAX, &whole)) return false;
                value = static_cast<unsigned>(whole);
            } else if constexpr (std::is_same_v<T, double>) {
                if (!plain_real(text, &value)) return false;
            } else if constexpr (std::is_same_v<T, std::string>) {
                value = text;
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                value.emplace_back(text);
            } else {
                return false; // a flag takes no value
            }
            return true;
        },
        def.field);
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

std::string range_problem(const std::string &text, const Range &range) {
    double v = 0;
    if (!number_of(text, &v)) return text + " is not a number; give " + range.says;
    if ((range.low_open ? v <= range.low : v < range.low) || v > range.high)
        return text + " is out of range; give " + range.says;
    return {};
}

bool parse_plain(const CommandDef &c, int argc, char **argv, Values *values) {
    constexpr size_t most = 32;
    const OptionDef *defs[most];
    size_t count = 0;
    for (std::span<const OptionDef> part : option_groups(c))
        for (const OptionDef &def : part) {
            if (count == most) return false;
            defs[count++] = &def;
        }
    values->command = c.name;
    bool given[most] = {};
    unsigned excluded = 0;
    size_t positional = 0; // the next positional argument to fill
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] == '\0' || std::strcmp(arg, "-") == 0) return false;
        size_t k = 0;
        if (arg[0] == '-') {
            while (k < count && (defs[k]->names[0] != '-' || !named(defs[k]->names, arg)))
                ++k;
        } else {
            for (; k < count; ++k) {
                if (defs[k]->names[0] == '-') continue;
                // A positional with one value is filled once; the files take the rest.
                if (std::holds_alternative<std::vector<std::string> Values::*>(defs[k]->field) ||
                    k >= positional)
                    break;
            }
        }
        if (k == count) return false;
        const OptionDef &def = *defs[k];
        const bool list = std::holds_alternative<std::vector<std::string> Values::*>(def.field);
        if ((given[k] && !list) || (def.excludes & excluded) != 0) return false;
        given[k] = true;
        excluded |= def.excludes;
        if (arg[0] != '-') {
            if (!store(def, arg, values)) return false;
            positional = k + 1;
        } else if (std::holds_alternative<bool Values::*>(def.field)) {
            values->*std::get<bool Values::*>(def.field) = true;
        } else {
            if (i + 1 >= argc || !store(def, argv[++i], values)) return false;
        }
    }
    for (size_t k = 0; k < count; ++k)
        if (defs[k]->required && !given[k]) return false;
    return true;
}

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
