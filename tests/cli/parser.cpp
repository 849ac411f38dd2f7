// The tool's two parsers: every line the plain parser takes must give the
// values the full argument parser gives, and every unusual line must be left
// to the full parser.
#include "options.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Line = std::vector<std::string>;

// A command line in the form main receives it. `pointers` leads into the characters of `text`, so
// `text` must stay as it is once the constructor has run, and a copied Argv would still point into
// the strings of the one it was copied from.
struct Argv {
    explicit Argv(const Line &line) : text(line) {
        // The program name goes in before any pointer is taken: the insertion shifts the strings,
        // and a short string may hold its characters inside the object, so earlier pointers would
        // dangle.
        text.insert(text.begin(), "tivra");
        for (std::string &t : text)
            pointers.push_back(t.data());
        // Ends the array with a null pointer as argv does. argc() counts `text`, not `pointers`,
        // so the null is not counted as an argument.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
    char **argv() { return pointers.data(); }
    std::vector<std::string> text;
    std::vector<char *> pointers;
};

std::string describe(const Line &line) {
    std::string all;
    for (const std::string &t : line)
        all += (all.empty() ? "" : " ") + t;
    return all;
}

// A value each kind of option takes, within every range of the tables.
template <typename T> const char *typical() {
    // The choice rests on the field's type alone, so one value has to suit all options of that
    // type. An option whose range leaves out its type's value would be refused as out of range and
    // fail the test over every option.
    if constexpr (std::is_same_v<T, int>)
        return "7";
    else if constexpr (std::is_same_v<T, unsigned>)
        return "3";
    else if constexpr (std::is_same_v<T, double>)
        return "2.5";
    else
        return "x.bmp";
}

// The option's arguments: its name, then a typical value unless it is a flag.
Line given(const tool::OptionDef &def, const std::string &name) {
    Line line{name};
    // The variant holds pointers to members of Values. Applying one to a temporary gives an
    // expression of the field's type with a reference added, which is why the reference is
    // stripped before the comparison with bool.
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(tool::Values{}.*member)>;
            if constexpr (!std::is_same_v<T, bool>) line.emplace_back(typical<T>());
        },
        def.field);
    return line;
}

// Splits the comma-separated names in table order: "-j,--jobs" gives "-j" and "--jobs". Callers
// take the front or the back one to vary the spelling under test.
std::vector<std::string> names_of(const tool::OptionDef &def) {
    std::vector<std::string> names;
    std::string all = def.names;
    // With no comma left, find gives npos, which min cuts to the length; `at` then becomes length
    // + 1 and the loop ends. For "-j,--jobs" it goes 0, 3, 10. An empty string still yields one
    // empty name, so front() and back() have something to return.
    for (size_t at = 0; at <= all.size();) {
        const size_t comma = std::min(all.find(',', at), all.size());
        names.push_back(all.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

// Flattens the command's groups, keeping their order. The loop binds by reference, so the pointers
// lead to the table entries themselves and hold only as long as those tables do.
std::vector<const tool::OptionDef *> all_options(const tool::CommandDef &c) {
    std::vector<const tool::OptionDef *> all;
    for (std::span<const tool::OptionDef> part : tool::option_groups(c))
        for (const auto &def : part)
            all.push_back(&def);
    return all;
}

// What the command needs whatever else is given: its positional arguments and
// required options.
Line needed(const tool::CommandDef &c) {
    Line line;
    for (const tool::OptionDef *def : all_options(c)) {
        // A name without a leading dash marks a positional argument. Optional dashed options fall
        // through both branches and add nothing.
        if (def->names[0] != '-') {
            if (std::string(def->names) == "files")
                line.insert(line.end(), {"in.bmp", "out.bmp"});
            else
                line.emplace_back(std::string(c.name) == "effect" ? "sepia" : "5");
        } else if (def->required) {
            // Uses the last of the option's names, while the combined line of the first test uses
            // the first one.
            const Line option = given(*def, names_of(*def).back());
            line.insert(line.end(), option.begin(), option.end());
        }
    }
    return line;
}

// Takes a line whose first word is a command name. A failed ASSERT leaves only this function, so
// the calling loop goes on to its next line, and the trace says which line failed.
void expect_same_values(const Line &line) {
    SCOPED_TRACE(describe(line));
    // Each parser gets its own copy, because argv is writable and one parser's changes must not
    // reach the other.
    Argv plain_args(line), full_args(line);
    const tool::CommandDef *c = tool::find_command_def(line[0].c_str());
    ASSERT_NE(c, nullptr);
    tool::Values plain, full;
    ASSERT_TRUE(tool::parse_plain(*c, plain_args.argc(), plain_args.argv(), &plain));
    // The plain parser is handed the command, but the full one finds it from the line, so the
    // returned pointer must be the same table entry.
    ASSERT_EQ(tool::parse_full(full_args.argc(), full_args.argv(), &full), c);
    EXPECT_TRUE(plain == full);
}

TEST(PlainParser, GivesTheFullParsersValuesForEveryOptionOfEveryCommand) {
    for (const tool::CommandDef &c : tool::command_defs()) {
        const Line base = {c.name};
        Line least = base;
        const Line need = needed(c);
        least.insert(least.end(), need.begin(), need.end());
        expect_same_values(least);

        // Each option alone, by each of its names, before the files.
        Line together = least;
        // Collects the exclusion bits already taken by `together`. If one option with bit 1 is in,
        // a later one with bit 1 is left out, while options with no bits go in regardless.
        unsigned excluded = 0;
        for (const tool::OptionDef *def : all_options(c)) {
            // Positional and required arguments are already in `need`. Adding such an option again
            // would give it twice, which the plain parser has to refuse.
            if (def->names[0] != '-' || def->required) continue;
            for (const std::string &name : names_of(*def)) {
                Line line = base;
                const Line option = given(*def, name);
                line.insert(line.end(), option.begin(), option.end());
                line.insert(line.end(), need.begin(), need.end());
                expect_same_values(line);
            }
            // And all that can go together, after the files.
            if ((def->excludes & excluded) != 0) continue;
            excluded |= def->excludes;
            const Line option = given(*def, names_of(*def).front());
            together.insert(together.end(), option.begin(), option.end());
        }
        expect_same_values(together);
    }
}

// Besides limits, the lines hold command names among the later arguments, as in "copy in copy":
// only the first word may choose the command.
TEST(PlainParser, GivesTheFullParsersValuesAtTheEndsOfRanges) {
    const Line lines[] = {
        {"copy", "-j", "0", "a", "b"},
        {"copy", "--jobs", "1024", "a", "b", "c", "-o", "d"},
        {"resize", "-W", "0", "-H", "1048576", "a", "b"},
        {"resize", "-s", "10000", "a", "b"},
        {"resize", "--scale", "0.001", "a", "b"},
        {"rotate", "-d", "0", "a", "b"},
        {"rotate", "-d", "89", "a", "b"},
        {"sharpen", "-a", "0.1", "a", "b"},
        {"blur", "--amount", "9.0", "a", "b"},
        {"crop", "-x", "2147483647", "-y", "0", "a", "b"},
        {"adjust", "-c", "1000", "-a", "0", "a", "b"},
        {"effect", "3", "a", "b", "c", "-o", "dir"},
        {"process", "a", "b", "100"},
        {"info", "--headers", "--json", "a", "b", "c"},
        {"save", "-f", "bmp", "copy", "info"},
        {"copy", "in", "copy"},
    };
    for (const Line &line : lines)
        expect_same_values(line);
}

// Only the refusal is checked, not what the full parser makes of the line nor what the plain
// parser leaves in `values`. The first word of each line is a known command, so the refusal has to
// come from what follows it.
TEST(PlainParser, LeavesEveryUnusualLineToTheFullParser) {
    const Line lines[] = {
        {"copy", "-q", "-q", "a", "b"},           // given twice
        {"copy", "--grey", "--dither", "a", "b"}, // exclude each other
        {"resize", "-s", "50", "-W", "5", "a", "b"},
        {"resize", "-W", "010", "a", "b"}, // octal to the full parser
        {"resize", "-W", "0x10", "a", "b"},
        {"resize", "--width=10", "a", "b"},
        {"resize", "-W10", "a", "b"},
        {"resize", "-W", "2000000", "a", "b"}, // out of range
        {"resize", "-s", "0", "a", "b"},
        {"resize", "-s", "1e2", "a", "b"},
        {"sharpen", "-a", ".5", "a", "b"},
        {"sharpen", "-a", "5.", "a", "b"},
        {"crop", "-x", "2147483648", "a", "b"},
        {"copy", "-j", "4294967296", "a", "b"},
        {"adjust", "-r", "-50", "a", "b"}, // values that start with '-'
        {"copy", "-o", "-q", "a", "b"},
        {"copy", "-qv", "a", "b"},
        {"copy", "--", "a", "b"},
        {"copy", "-", "b"},
        {"copy", "a", ""},
        {"copy", "--help"},
        {"copy", "-h", "a", "b"},
        {"copy", "--bogus", "a", "b"},
        {"copy", "-o"}, // missing value, missing files
        {"copy"},
        {"remap", "a", "b"}, // missing required option
        {"effect"},
        {"info", "--json"},
    };
    for (const Line &line : lines) {
        SCOPED_TRACE(describe(line));
        Argv args(line);
        const tool::CommandDef *c = tool::find_command_def(line[0].c_str());
        ASSERT_NE(c, nullptr);
        tool::Values values;
        EXPECT_FALSE(tool::parse_plain(*c, args.argc(), args.argv(), &values));
    }
}

} // namespace
