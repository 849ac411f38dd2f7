/*
 * Keeps the tool's own tables of effect names, save-format names and operation-code descriptions,
 * and looks up typed text in the first two. Save formats are assembled from three sources: the
 * library's description and pattern list, its format table, and the short names held here.
 * save_formats builds that list on first use, and both save_format_from_text and variant_name read
 * it. The text lookups try a number before a name.
 */
#include "names.h"

#include "tivra1.h"

#include "formats/save_formats.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace tool {

// Each number equals the row's index. The size 24 and the limit 23 in effect_from_text must change
// together with the rows.
const EffectName effect_names[24] = {
    {0, "sharpen", "sharpen with amount 2.5"},
    {1, "blur", "blur with amount 2.5"},
    {2, "contrast-up", "contrast +5%"},
    {3, "contrast-down", "contrast -5%"},
    {4, "brighten", "brightness +5%"},
    {5, "darken", "brightness -5%"},
    {6, "gradient", "brighter towards the top"},
    {7, "more-red", "red +5%"},
    {8, "more-green", "green +5%"},
    {9, "more-blue", "blue +5%"},
    {10, "less-red", "red -10%"},
    {11, "less-green", "green -5%"},
    {12, "less-blue", "blue -5%"},
    {13, "punch", "brightness and contrast +5%"},
    {14, "soften", "brightness and contrast -5%"},
    {15, "stretch", "histogram stretch"},
    {16, "sepia", "warm monochrome tint"},
    {17, "emboss", "emboss"},
    {18, "relief", "relief"},
    {19, "warmer", "red +5%, blue -5%"},
    {20, "cooler", "red -5%, blue +5%"},
    {21, "contrast-highlights", "contrast +5% on values 128..255"},
    {22, "contrast-shadows", "contrast +5% on values 0..128"},
    {23, "contrast-midtones", "contrast +5% on values 64..196"},
};

bool parse_int(const std::string &text, int *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The lower bound is written as a subtraction because 2147483648 does not fit a 32-bit long.
    // Where long is that narrow, errno catches the overflow instead.
    if (errno != 0 || *end != '\0' || parsed < -2147483647L - 1 || parsed > 2147483647L)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

int effect_from_text(const std::string &text) {
    int number = 0;
    if (parse_int(text, &number)) return number >= 0 && number <= 23 ? number : -1;
    for (const EffectName &effect : effect_names)
        if (strcasecmp(text.c_str(), effect.name) == 0) return effect.number;
    return -1;
}

namespace {

// Indexed by save code - 1.
constexpr const char *save_format_names[25] = {
    "bmp",       "jpeg",   "jpeg-grey", "tiff",  "tiff-lzw", "tiff-packbits", "tiff-fax3",
    "tiff-fax4", "png",    "gif",       "ppm",   "pgm",      "pbm",           "iff",
    "r8",        "bmp565", "bmp444",    "bmp32", "bmp555",   "fs70-dxt1",     "ace-dxt1",
    "dds-dxt1",  "tga24",  "tga32",     "jbig",
};

// Builds 25 entries in code order, however many fields the library's list holds; that order lets
// variant_name use a position as an index.
std::vector<SaveChoice> load_save_choices() {
    // "description|pattern|description|pattern|..." from the library.
    std::vector<std::string> fields;
    const char *list = Pic_GetSaveFormats();
    std::string field;
    for (const char *p = list == nullptr ? "" : list; *p != '\0'; ++p) {
        if (*p == '|') {
            fields.push_back(field);
            field.clear();
        } else {
            field += *p;
        }
    }
    // A bar ends a field, so the text after the last bar is added here: "a|b" gives two fields.
    fields.push_back(field);
    std::vector<SaveChoice> formats;
    for (int code = 1; code <= 25; ++code) {
        SaveChoice format;
        format.code = code;
        // Description and pattern alternate, so code 3 reads fields 4 and 5. A list that ends
        // before them gives "save format 3" and an empty pattern.
        const size_t at = static_cast<size_t>(code - 1) * 2;
        format.description =
            at < fields.size() ? fields[at] : "save format " + std::to_string(code);
        format.pattern = at + 1 < fields.size() ? fields[at + 1] : "";
        format.name = save_format_names[code - 1];
        const ::SaveFormat *row = ::save_format(code);
        format.written = row != nullptr && row->written;
        formats.push_back(format);
    }
    return formats;
}

} // namespace

const std::vector<SaveChoice> &save_formats() {
    // Initialised once, on the first call, even with several threads; later calls return a
    // reference to the same list.
    static const std::vector<SaveChoice> formats = load_save_choices();
    return formats;
}

int save_format_from_text(const std::string &text) {
    int code = 0;
    // A number is answered without building the list.
    if (parse_int(text, &code)) return code >= 1 && code <= 25 ? code : 0;
    for (const SaveChoice &format : save_formats())
        if (strcasecmp(text.c_str(), format.name) == 0 ||
            strcasecmp(text.c_str(), format.description.c_str()) == 0)
            return format.code;
    return 0;
}

const OperationCode operation_codes[] = {
    {"0, 100", "quarter turn clockwise"},
    {"1, 101", "expand to 24 bits"},
    {"2", "fixed palette, ordered dither"},
    {"3, 103", "grey"},
    {"102", "adaptive 256-colour palette"},
    {"104", "grey, then 1 bit"},
    {"105", "invert a 1-bit picture"},
    {"106", "flip top to bottom"},
    {"107", "swap red and blue"},
    {"108", "blank white grey picture"},
    {"200, 201", "effect 13 twice, three times"},
    {"other N", "effect N - 4 (4 = sharpen ... 27 = contrast-midtones)"},
};
// The header declares the array without a size, so the count has to be taken here, where the rows
// are known; it follows added rows by itself.
const size_t operation_code_count = sizeof operation_codes / sizeof operation_codes[0];

std::string variant_name(int variant) {
    const std::vector<SaveChoice> &formats = save_formats();
    if (variant >= 0 && variant < static_cast<int>(formats.size()))
        return formats[static_cast<size_t>(variant)].description;
    return "unknown";
}

} // namespace tool
