// Prints the tables of the library's manual (docs/api.md) as Markdown, each
// between the markers the manual holds them in:
//
//   <!-- begin table NAME -->
//   | ... |
//   <!-- end table NAME -->
//
// Every row comes from the library: the catalogue and the save list through
// the exports a caller has (Pic_Count, Pic_Description, Pic_GetSaveFormats,
// Pic_GetSaveFormat ...), the rest from the tables the tool lists. Where two
// of them state one fact (a save format's text in the list and in its row)
// they are compared, and a difference fails the build.
#include "api/tool_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A Markdown cell: bars escaped, and `code` when asked.
std::string cell(const std::string &text, bool code = false) {
    std::string out;
    // Only bars are escaped: "a|b" becomes "a\|b", which Markdown keeps in one cell. Running a
    // finished cell through again would escape its bars twice.
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    // Empty text skips the backticks and falls through to "-", with or without `code`.
    if (code && !out.empty()) return "`" + out + "`";
    return out.empty() ? "-" : out;
}

// Prints the marker, the heading row and the divider row. Each later row() must pass as many cells
// as there are heads here, in the same order; nothing checks this.
void begin(const char *name, const std::vector<std::string> &heads) {
    std::printf("<!-- begin table %s -->\n|", name);
    for (const std::string &h : heads)
        std::printf(" %s |", h.c_str());
    std::printf("\n|");
    for (size_t i = 0; i < heads.size(); ++i)
        std::printf("---|");
    std::printf("\n");
}

// Cells are printed as given, so text that may hold a bar has to go through cell() first or it
// would split the column.
void row(const std::vector<std::string> &cells) {
    std::printf("|");
    for (const std::string &c : cells)
        std::printf(" %s |", c.c_str());
    std::printf("\n");
}

void end(const char *name) { std::printf("<!-- end table %s -->\n\n", name); }

// Ends the whole run with status 1. Tables already printed are still flushed by exit, so the
// output may hold a partial manual and only the status tells it apart.
[[noreturn]] void disagree(const std::string &what) {
    std::fprintf(stderr, "manual tables: %s\n", what.c_str());
    std::exit(1);
}

// Lists the depths in ascending order whatever the set's own order: a set of 8 and 1 gives "1, 8".
std::string depths(DepthSet set) {
    std::string out;
    for (int bits : {1, 4, 8, 24}) {
        if (!depth_in(set, bits)) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(bits);
    }
    return out;
}

void format_codes() {
    begin("formats", {"Code", "Format", "Extensions", "Needs"});
    // Code 0 gets its row by hand; the rows after it come from codes found among the extension
    // labels.
    row({"0", cell(format_label(0)), "-", "-"});
    std::vector<int> codes;
    ExtensionLabel label{};
    // First pass: collects each code once, in order of first appearance, which becomes the order
    // of the rows. The loop ends when extension_label returns false.
    for (int i = 0; extension_label(i, &label); ++i) {
        bool seen = false;
        for (int c : codes)
            seen = seen || c == label.code;
        if (!seen) codes.push_back(label.code);
    }
    for (int code : codes) {
        std::string extensions;
        std::string needs;
        for (int i = 0; extension_label(i, &label); ++i) {
            if (label.code != code) continue;
            if (!extensions.empty()) extensions += " ";
            // Each pattern is quoted by itself, so the joined string goes to row() without another
            // cell().
            extensions += cell(label.pattern, true);
            // When several labels of one code name a need, the last one stands.
            if (label.needs != nullptr) needs = label.needs;
        }
        row({std::to_string(code), cell(format_label(code)), extensions,
             needs.empty() ? "-" : cell(needs, true)});
    }
    end("formats");
}

void catalogue() {
    begin("catalogue", {"Row", "Description", "Pattern", "Extensions"});
    const int last = Pic_Count();
    // Pic_Count serves as the highest row number, not one past it. If it gave 5, rows 0 to 5 would
    // be printed, then "6 and above" with what the exports return for row 6.
    for (int r = 0; r <= last + 1; ++r)
        row({r <= last ? std::to_string(r) : std::to_string(r) + " and above",
             cell(Pic_Description(r)), cell(Pic_Pattern(r), true), cell(Pic_Extension(r), true)});
    end("catalogue");
}

// The save list text split at its bars: description, pattern, description ...
std::vector<std::string> save_list() {
    // Starting with one empty part makes n bars give n + 1 parts: "A|*.a|B|*.b" has three bars and
    // gives four parts, two formats.
    std::vector<std::string> parts(1);
    for (const char *p = Pic_GetSaveFormats(); *p != '\0'; ++p) {
        if (*p == '|')
            parts.emplace_back();
        else
            parts.back() += *p;
    }
    return parts;
}

void save_codes() {
    const std::vector<std::string> list = save_list();
    // Must come before the loop, which reads parts 2 * position and 2 * position + 1 without a
    // bounds check.
    if (list.size() != 2 * save_format_label_count)
        disagree("Pic_GetSaveFormats has " + std::to_string(list.size() / 2) +
                 " formats, the table " + std::to_string(save_format_label_count));
    begin("save-codes",
          {"Code", "Name", "Description in the list", "Pattern", "Extension", "Written"});
    for (int position = 0; position < save_format_label_count; ++position) {
        const int code = Pic_GetSaveFormat(position);
        SaveFormatLabel label{};
        // The label is filled by this call, so it is tested first. Codes run one ahead of
        // positions: position 0 must give code 1.
        if (!save_format_label(code, &label) || code != position + 1)
            disagree("Pic_GetSaveFormat(" + std::to_string(position) + ") gives " +
                     std::to_string(code));
        const std::string &description = list[2 * static_cast<size_t>(position)];
        const std::string &pattern = list[2 * static_cast<size_t>(position) + 1];
        // Compares the raw texts, before cell() escapes or quotes them.
        if (description != label.description || pattern != label.pattern)
            disagree("save code " + std::to_string(code) + ": the list says \"" + description +
                     "|" + pattern + "\", its row \"" + label.description + "|" + label.pattern +
                     "\"");
        row({std::to_string(code), cell(label.name, true), cell(description), cell(pattern, true),
             cell(label.extension, true), label.written ? "yes" : "no"});
    }
    end("save-codes");
}

void process_codes() {
    begin("process-codes", {"Code", "Name", "What it does", "Depths it changes", "Result"});
    for (int i = 0; i < operation_label_count(); ++i) {
        const OperationLabel &op = operation_label(i);
        row({std::to_string(op.code), cell(op.name, true), cell(op.what), depths(op.depths),
             op.result_bits != 0 ? std::to_string(op.result_bits) + "-bit" : "same depth"});
    }
    // One row stands for all effects, so its "code - first" formula holds only while effect codes
    // are consecutive.
    row({std::to_string(operation_code_of_effect(0)) + " to " +
             std::to_string(operation_code_of_effect(effect_count - 1)),
         "effect", "effect number (code - " + std::to_string(operation_code_of_effect(0)) + ")",
         depths(effect_depths), "same depth"});
    end("process-codes");
}

void effects() {
    begin("effects", {"Effect", "bmprocess code", "Name", "What it does"});
    for (int n = 0; n < effect_count; ++n) {
        // The pointer is used unchecked, so effect_label must return a label for every number
        // below effect_count.
        const EffectLabel *label = effect_label(n);
        row({std::to_string(n), std::to_string(operation_code_of_effect(n)),
             cell(label->name, true), cell(label->what)});
    }
    end("effects");
}

void variants() {
    const std::vector<std::string> list = save_list();
    begin("variants", {"variant", "Source file", "Save format at that position", "Save code"});
    for (int i = 0; i < variant_label_count(); ++i) {
        const VariantLabel v = variant_label(i);
        // A variant counts formats from 0, and each takes two parts: variant 3 reads part 6, the
        // fourth format's description. A variant of -1 wraps to a huge index and is caught by the
        // check below.
        const size_t at = 2 * static_cast<size_t>(v.variant);
        if (at >= list.size()) disagree("variant " + std::to_string(v.variant) + " is no position");
        row({std::to_string(v.variant), cell(v.source), cell(list[at]),
             std::to_string(Pic_GetSaveFormat(v.variant))});
    }
    end("variants");
}

} // namespace

// Writes to the file named by the one argument, or to standard output.
int main(int argc, char **argv) {
    // Redirects stdout itself, so the table functions can use plain printf for either destination.
    if (argc > 1 && std::freopen(argv[1], "w", stdout) == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    format_codes();
    catalogue();
    save_codes();
    process_codes();
    effects();
    variants();
    // Buffered text may first reach the file here, so a failing write at this point has to show in
    // the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
