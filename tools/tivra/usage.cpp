#include "usage.h"

#include "commands.h"
#include "errors.h"

#include <algorithm>
#include <cstdio>

namespace tool {

namespace {

// "X excludes Y" and the like from the argument parser, said as one plain
// sentence.
std::string plain_message(const CLI::ParseError &e) {
    std::string text = e.what();
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string excludes = " excludes ";
    if (const size_t at = text.find(excludes); at != std::string::npos)
        return text.substr(0, at) + " and " + text.substr(at + excludes.size()) +
               " cannot be given together";
    const std::string convert = "Could not convert: ";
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
        const std::string name = text.substr(0, text.size() - required.size());
        if (name == "files") return "give IN OUT, or -o DIR and the inputs";
        if (name == "effect") return "give an effect NAME or number";
        if (name == "code") return "give an operation CODE";
    }
    return text;
}

CLI::App *find_command(CLI::App &app, const std::string &name) {
    for (CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

int unknown_command(CLI::App &app, const std::string &typed) {
    std::vector<std::string> names{"help"};
    for (CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(sub->get_name());
    report_error("no command named " + typed + "; did you mean " + closest_name(typed, names) +
                 "? (tivra help lists the commands)");
    return exit_usage;
}

} // namespace

std::string closest_name(const std::string &typed, const std::vector<std::string> &names) {
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (const std::string &name : names) {
        // Levenshtein distance, one row at a time.
        std::vector<size_t> row(name.size() + 1);
        for (size_t j = 0; j <= name.size(); ++j)
            row[j] = j;
        for (size_t i = 1; i <= typed.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= name.size(); ++j) {
                const size_t above = row[j];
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

int run_command_line(CLI::App &app, int argc, char **argv, const Run &run) {
    if (argc < 2) {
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
        if (sub == nullptr) return unknown_command(app, argv[2]);
        if (argc > 3) {
            report_error("help: give one command (tivra help COMMAND)");
            return exit_usage;
        }
        std::fputs(sub->help("tivra").c_str(), stdout);
        return exit_ok;
    }
    const bool is_command = find_command(app, first) != nullptr;
    if (!is_command && first[0] != '-') return unknown_command(app, first);
    const std::string prefix = is_command ? first + ": " : "";
    const std::string hint = is_command ? " (tivra help " + first + ")" : " (tivra help)";
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        return app.exit(e) == 0 ? exit_ok : exit_usage;
    } catch (const CLI::ParseError &e) {
        report_error(prefix + plain_message(e) + hint);
        return exit_usage;
    } catch (const UsageError &e) {
        report_error(e.what());
        return exit_usage;
    }
    if (run.command == nullptr) {
        report_error("give a command; tivra help lists them");
        return exit_usage;
    }
    return run_command(*run.command, *run.values);
}

std::string info_footer() {
    return "Each file gives one line, or with --json one object of these keys (a key is\n"
           "left out when it does not apply; the set stays stable):\n"
           "  file, error, format, format_name, readable, width, height, top_down,\n"
           "  stored_bits, bits, colours, compression, compression_name, header_size,\n"
           "  header_kind, masks, data_offset, file_size, missing_rows, description,\n"
           "  variant, variant_name\n"
           "bits is the depth after reading (--headers: what a read would give); missing_rows\n"
           "counts rows the file ends before (-1: not known without decoding).\n"
           "Exit status: 0 every file looked at, 1 some could not be opened or read.";
}

} // namespace tool
