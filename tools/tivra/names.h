// The names the tool gives to numbers of the library: effects, save
// formats, operation codes of `process`, identified formats.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct EffectName {
    int number;
    const char *name;
    const char *what;
};
extern const EffectName effect_names[24];
// Effect number for a name or a number 0..23; -1 when neither.
int effect_from_text(const std::string &text);

struct SaveChoice {
    int code; // 1..25
    std::string description;
    std::string pattern;
    const char *name; // short name for --format
    bool written;     // the library writes a file (only Windows Bitmap)
};
// The 25 save formats, from the library's save-format list and table.
const std::vector<SaveChoice> &save_formats();
// Save code for a short name, a list description or a number 1..25; 0 when none.
int save_format_from_text(const std::string &text);

struct OperationCode {
    const char *codes;
    const char *what;
};
extern const OperationCode operation_codes[];
extern const size_t operation_code_count;

// Name of a save-format list position, as the reader's `variant` holds it.
std::string variant_name(int variant);

// Parses a whole decimal integer; false when the text is not one.
bool parse_int(const std::string &text, int *value);

} // namespace tool
