// Names typed on the command line, looked up in the library's own tables:
// effects, save formats and operation codes.
#pragma once

#include <string>

namespace tool {

// Parses a whole decimal integer; false when the text is not one.
bool parse_int(const std::string &text, int *value);

// Effect number for a name or a number 0..23; -1 when neither.
int effect_from_text(const std::string &text);
// Save code for a short name, a list description or a number 1..25; 0 when none.
int save_format_from_text(const std::string &text);

// "  4  sharpen   sharpen with amount 2.5" lines of every effect.
std::string effect_list();
// Lines of every operation code with its own row, then the effect codes.
std::string operation_code_list();
// "0-3, 4-27 (effects), 100-108, 200, 201": the codes in one line.
std::string operation_code_ranges();

// Name of a save-format list position, as the reader's `variant` holds it.
std::string variant_name(int variant);

} // namespace tool
