/*
 * Turns words typed on the command line into the library's numbers, and the library's tables into
 * help text. The effect and save-format lookups go through parse_int first, and text that parses
 * is settled as a number without trying names. Lookups and list builders alike read the rows
 * through the label functions, so this code keeps no table of its own.
 */
#include "lookup.h"

#include "api/tool_api.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace tool {

bool parse_int(const std::string &text, int *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    // strtoll stops at the first character it cannot use, so "12x" fails the end test; leading
    // spaces and a plus sign pass. *value is written only on success.
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < -2147483647LL - 1 || parsed > 2147483647LL)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

int effect_from_text(const std::string &text) {
    int number = 0;
    if (parse_int(text, &number)) return effect_label(number) != nullptr ? number : -1;
    for (int n = 0; n < effect_count; ++n)
        if (strcasecmp(text.c_str(), effect_label(n)->name) == 0) return n;
    return -1;
}

int save_format_from_text(const std::string &text) {
    int code = 0;
    SaveFormatLabel row;
    if (parse_int(text, &code)) return save_format_label(code, &row) ? code : 0;
    for (code = 1; save_format_label(code, &row); ++code)
        if (strcasecmp(text.c_str(), row.name) == 0 ||
            strcasecmp(text.c_str(), row.description) == 0)
            return code;
    return 0;
}

std::string effect_list() {
    std::string text;
    for (int n = 0; n < effect_count; ++n) {
        char line[128];
        std::snprintf(line, sizeof line, "  %2d  %-20s %s\n", n, effect_label(n)->name,
                      effect_label(n)->what);
        text += line;
    }
    return text;
}

std::string operation_code_list() {
    std::string text;
    for (int i = 0; i < operation_label_count(); ++i) {
        const OperationLabel &row = operation_label(i);
        char line[160];
        std::snprintf(line, sizeof line, "  %4d  %-13s %s\n", row.code, row.name, row.what);
        text += line;
    }
    char line[160];
    // The range and the offset both come from operation_code_of_effect, so the line follows the
    // library if the effect codes move.
    std::snprintf(line, sizeof line, "  %d-%d  effect N - %d (tivra effect --help)\n",
                  operation_code_of_effect(0), operation_code_of_effect(effect_count - 1),
                  operation_code_of_effect(0));
    return text + line;
}

std::string operation_code_ranges() {
    // Every code the library knows, gathered into runs of consecutive codes.
    std::vector<int> codes;
    for (int i = 0; i < operation_label_count(); ++i)
        codes.push_back(operation_label(i).code);
    for (int n = 0; n < effect_count; ++n)
        codes.push_back(operation_code_of_effect(n));
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::string text;
    for (size_t i = 0; i < codes.size();) {
        size_t j = i;
        // Extends j to the end of a run of consecutive codes: 100, 101, 102, 200 gives "100-102,
        // 200". This needs the sorted list without duplicates; a repeated code would split a run.
        while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1)
            ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(codes[i]);
        if (j > i) text += "-" + std::to_string(codes[j]);
        i = j + 1;
    }
    return text;
}

std::string variant_name(int variant) {
    // The variant is a save-list position: save code - 1.
    SaveFormatLabel row;
    // Position 0 asks for code 1; a position without a row gives "unknown".
    return save_format_label(variant + 1, &row) ? row.description : "unknown";
}

} // namespace tool
