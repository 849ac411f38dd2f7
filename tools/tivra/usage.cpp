/*
 * Turns the command line into a chosen command and its filled-in Values, then hands both to
 * run_command. make_app builds a CLI11 parser from the command table, and define binds each option
 * to a member of a Values object that the subcommand's callback stores in a Run. For `chain`,
 * run_command_line cuts the words after the first -- into steps, which parse_step parses one at a
 * time with the same parsers. Parser errors pass through plain_message before they are reported,
 * and an unknown first word is answered with the nearest name that closest_name finds.
 */
#include "usage.h"

#include "commands.h"
#include "errors.h"
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tool {

namespace {

// What parsing chose to run: set by the chosen subcommand's callback.
struct Run {
    const CommandDef *command = nullptr;
    // Shared with the callback that define installs, so the values outlive the parser that filled
    // them.
    std::shared_ptr<Values> values;
};

// "X excludes Y" and the like from the argument parser, said as one plain
// sentence.
std::string plain_message(const CLI::ParseError &e) {
    std::string text = e.what();
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string excludes = " excludes ";
    // "--a excludes --b" becomes "--a and --b cannot be given together".
    if (const size_t at = text.find(excludes); at != std::string::npos)
        return text.substr(0, at) + " and " + text.substr(at + excludes.size()) +
               " cannot be given together";
    const std::string convert = "Could not convert: ";
    // rfind from position 0 can match just at the start, so this tests a prefix. "Could not
    // convert: --n = abc" becomes "--n: abc is not a number".
    if (text.rfind(convert, 0) == 0) {
        const std::string rest = text.substr(convert.size());
        const size_t eq = rest.find(" = ");
        if (eq != std::string::npos)
            return rest.substr(0, eq) + ": " + rest.substr(eq + 3) + " is not a number";
    }
    for (const char *extras : {"The following argument was not expected: ",
                               "The following arguments were not expected: "}) {
        if (text.rfind(extras, 0) == 0)
            return "unexpected argument " + text.substr(std::string(extras).size());
    }
    const std::string required = " is required";
    if (text.size() > required.size() &&
        text.compare(text.size() - required.size(), required.size(), required) == 0) {
        // Positional arguments have bare names that mean little to a user, so three of them get a
        // sentence of their own; other names keep the parser's wording.
        const std::string name = text.substr(0, text.size() - required.size());
        if (name == "files") return "give IN OUT, or -o DIR and the inputs";
        if (name == "effect") return "give an effect NAME or number";
        if (name == "code") return "give an operation CODE";
    }
    return text;
}

CLI::App *find_command(CLI::App &app, const std::string &name) {
    // The filter that accepts everything is needed: without one, CLI11 lists the subcommands
    // already parsed, and this is called before parsing.
    for (CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

// What a misspelt or misplaced first word may have meant: a command, an
// effect (`effect sepia`) or a conversion (`convert --grey`), each with the
// word it is recognised by.
std::vector<std::pair<std::string, std::string>> meant_words() {
    // Each pair holds the word compared with the typed one and the words to suggest for it. Order
    // counts: closest_name keeps the earlier of two equally near words, so a command wins over an
    // effect or a conversion.
    std::vector<std::pair<std::string, std::string>> words{{"help", "help"}};
    for (const CommandDef &c : command_defs())
        words.emplace_back(c.name, c.name);
    for (int n = 0; n < effect_count; ++n)
        words.emplace_back(effect_label(n)->name, std::string("effect ") + effect_label(n)->name);
    if (const CommandDef *convert = find_command_def("convert"))
        for (const OptionDef &def : convert->options)
            if (std::strncmp(def.names, "--", 2) == 0)
                words.emplace_back(def.names + 2, std::string("convert ") + def.names);
    return words;
}

int unknown_command(const std::string &typed) {
    const auto words = meant_words();
    std::vector<std::string> keys;
    for (const auto &word : words)
        keys.push_back(word.first);
    const std::string closest = closest_name(typed, keys);
    std::string meant = closest;
    // closest_name returns the key, which is turned back into its suggestion here: "grey" becomes
    // "convert --grey".
    for (const auto &word : words)
        if (word.first == closest) {
            meant = word.second;
            break;
        }
    report_error("no command named " + typed + "; did you mean tivra " + meant +
                 "? (tivra help lists the commands)");
    return exit_usage;
}

// One option of the full parser, bound to its member of `values`.
CLI::Option *add_option(CLI::App *sub, const OptionDef &def, Values &values) {
    // The member pointer's type picks the form: a bool becomes a flag without a value, anything
    // else an option that takes one. Both keep a reference into `values`, which must therefore
    // live as long as the parser is used.
    CLI::Option *option = std::visit(
        [&](auto member) -> CLI::Option * {
            auto &value = values.*member;
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, bool>)
                return sub->add_flag(def.names, value, def.help);
            else
                return sub->add_option(def.names, value, def.help);
        },
        def.field);
    if (def.required) option->required();
    if (def.type_name != nullptr) option->type_name(def.type_name);
    if (def.range.says != nullptr) {
        const Range range = def.range;
        // Members that are not double take whole numbers, which range_problem is told through this
        // flag.
        const bool whole = !std::holds_alternative<double Values::*>(def.field);
        // A validator's non-empty result is the error message; an empty one accepts the text.
        option->check(CLI::Validator(
            [range, whole](std::string &text) { return range_problem(text, range, whole); }, ""));
    }
    return option;
}

void add_options(CLI::App *sub, std::span<const OptionDef> defs, Values &values,
                 std::vector<std::pair<CLI::Option *, unsigned>> *added) {
    for (const OptionDef &def : defs)
        added->emplace_back(add_option(sub, def, values), def.excludes);
}

void define(CLI::App &app, Run *run, const CommandDef &c) {
    auto values = std::make_shared<Values>();
    values->command = c.name;
    CLI::App *sub = app.add_subcommand(c.name, c.what != nullptr ? c.what : c.describe());
    std::vector<std::pair<CLI::Option *, unsigned>> added;
    for (std::span<const OptionDef> part : option_groups(c))
        add_options(sub, part, *values, &added);
    // Options whose `excludes` masks share a bit cannot be combined. With masks 1, 3 and 2, the
    // second excludes both others, while the first and third may go together (1 & 2 is 0). CLI11
    // records an exclusion on both options, so visiting each pair once is enough.
    for (size_t i = 0; i < added.size(); ++i)
        for (size_t j = i + 1; j < added.size(); ++j)
            if ((added[i].second & added[j].second) != 0) added[i].first->excludes(added[j].first);
    if (c.footer != nullptr) sub->footer(c.footer());
    const CommandDef *chosen = &c;
    // Runs when parsing has met this subcommand. Capturing the shared pointer by value keeps the
    // Values alive for as long as the parser or the Run holds them.
    sub->callback([run, chosen, values] { *run = Run{chosen, values}; });
}

// The full parser; when `only` names a command, the tree holds that one alone
// (the cost of building the others' parsers is skipped).
std::unique_ptr<CLI::App> make_app(Run *run, const char *only) {
    auto app = std::make_unique<CLI::App>(
        "tivra: inspect, convert and process Windows Bitmap files with the tivra1 library.",
        "tivra");
    // Subcommands copy these defaults when they are created, so they have to be set before define
    // adds any.
    app->option_defaults()->always_capture_default();
    // Options start with - everywhere: the parser's default on Windows would
    // also take "/name" for one, and a file name starting with / with it.
    app->allow_windows_style_options(false);
    app->set_version_flag("--version", version_text);
    app->footer(
        "Run `tivra help COMMAND` for a command's options.\n"
        "Environment: TIVRA_MAX_PIXEL_BYTES caps the pixel bytes each file's work may hold\n"
        "and write (bytes, or with K, M or G).");
    // A word that find_command_def does not know leaves this null, and the whole tree is built.
    const CommandDef *chosen = only != nullptr ? find_command_def(only) : nullptr;
    // Compared by address, so find_command_def has to return an element of command_defs itself.
    for (const CommandDef &c : command_defs())
        if (chosen == nullptr || chosen == &c) define(*app, run, c);
    return app;
}

} // namespace

std::string closest_name(const std::string &typed, const std::vector<std::string> &names) {
    std::string best;
    // Larger than any real distance, so the first name is taken whatever it is. There is no
    // cut-off: the result is empty only when `names` is empty or the nearest name is.
    size_t best_distance = SIZE_MAX;
    for (const std::string &name : names) {
        // Levenshtein distance, one row at a time.
        std::vector<size_t> row(name.size() + 1);
        // Turning no typed letters into the first j letters of the name takes j insertions.
        for (size_t j = 0; j <= name.size(); ++j)
            row[j] = j;
        for (size_t i = 1; i <= typed.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= name.size(); ++j) {
                // row[j] still holds the previous row's value here. It is saved because the next
                // column needs it as its diagonal, after this cell has been overwritten.
                const size_t above = row[j];
                // The cheapest of dropping a typed letter, adding one of the name's, or matching
                // or replacing one. For "ab" against "b" the last cell goes 1, 1, 1: dropping the
                // "a" is the single edit.
                row[j] = std::min(
                    {row[j] + 1, row[j - 1] + 1, diagonal + (typed[i - 1] == name[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row[name.size()] < best_distance) {
            best_distance = row[name.size()];
            best = name;
        }
    }
    return best;
}

Values parse_step(const std::vector<std::string> &words, size_t number) {
    const std::string where = "chain: step " + std::to_string(number) + ": ";
    if (words.empty()) throw UsageError(where + "empty; give a command after --");
    const CommandDef *def = find_command_def(words[0].c_str());
    Run run;
    const std::unique_ptr<CLI::App> built =
        make_app(&run, def != nullptr ? def->name : words[0].c_str());
    if (def == nullptr || find_command(*built, words[0]) == nullptr)
        throw UsageError(where + words[0] + " is not a command");
    // The step's files are the chain's: two stand-ins fill the places.
    std::vector<std::string> line{"tivra"};
    line.insert(line.end(), words.begin(), words.end());
    line.push_back("IN");
    line.push_back("OUT");
    // These pointers lead into the strings of `line`, which must not grow or change from here
    // until the parse is over.
    std::vector<char *> argv;
    for (std::string &word : line)
        argv.push_back(word.data());
    try {
        built->parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError &e) {
        // CLI::Success derives from ParseError, so a help request inside a step also ends up here
        // as a usage error.
        throw UsageError(where + words[0] + ": " + plain_message(e));
    }
    if (run.command == nullptr) throw UsageError(where + "give a command");
    Values values = *run.values;
    if (!values.out_dir.empty() || values.files.size() != 2)
        throw UsageError(where + words[0] +
                         ": give the files and -o, -j, -q, -v before the first --");
    return values;
}

int run_command_line(int argc, char **argv) {
    Run run;
    const std::unique_ptr<CLI::App> built = make_app(&run, argc > 1 ? argv[1] : nullptr);
    CLI::App &app = *built;
    if (argc < 2) {
        // Help that was not asked for goes to stderr with the usage exit code; `tivra help` prints
        // the same text to stdout and succeeds.
        std::fputs(app.help().c_str(), stderr);
        return exit_usage;
    }
    const std::string first = argv[1];
    if (first == "help") {
        if (argc == 2) {
            std::fputs(app.help().c_str(), stdout);
            return exit_ok;
        }
        CLI::App *sub = find_command(app, argv[2]);
        if (sub == nullptr) return unknown_command(argv[2]);
        if (argc > 3) {
            report_error("help: give one command (tivra help COMMAND)");
            return exit_usage;
        }
        std::fputs(sub->help("tivra").c_str(), stdout);
        return exit_ok;
    }
    // chain IN OUT -- STEP ... -- STEP ...: the steps are parsed by the
    // chain itself, each by its command's parser.
    std::vector<std::vector<std::string>> steps;
    if (first == "chain") {
        int own = argc; // the chain's own arguments end at the first --
        for (int i = 2; i < argc; ++i) {
            // For `tivra chain IN OUT -- a 1 -- b`, `own` becomes 4 and the steps are {a, 1} and
            // {b}. Two -- in a row leave an empty step, which parse_step refuses.
            if (std::string(argv[i]) == "--") {
                if (steps.empty()) own = i;
                steps.emplace_back();
            } else if (!steps.empty()) {
                steps.back().emplace_back(argv[i]);
            }
        }
        // Hides the steps from the parse below, which would otherwise take their words for the
        // chain's own arguments.
        argc = own;
    }
    const bool is_command = find_command(app, first) != nullptr;
    // Words starting with - go on to the parser, which handles --help and --version. For an empty
    // word first[0] is the null character, so it counts as an unknown command.
    if (!is_command && first[0] != '-') return unknown_command(first);
    const std::string prefix = is_command ? first + ": " : "";
    const std::string hint = is_command ? " (tivra help " + first + ")" : " (tivra help)";
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        // Help and version requests arrive as exceptions, and exit prints their text. This handler
        // must stand before the ParseError one, its base class, which would report them as errors.
        return app.exit(e) == 0 ? exit_ok : exit_usage;
    } catch (const CLI::ParseError &e) {
        report_error(prefix + plain_message(e) + hint);
        return exit_usage;
    } catch (const UsageError &e) {
        report_error(e.what());
        return exit_usage;
    }
    // Reached when the line held options but no subcommand, so no callback ran.
    if (run.command == nullptr) {
        report_error("give a command; tivra help lists them");
        return exit_usage;
    }
    // Added after the parse, since the parser never saw the steps; for commands other than chain
    // the list is empty.
    run.values->steps = steps;
    return run_command(*run.command, *run.values);
}

} // namespace tool
