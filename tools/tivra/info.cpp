// The reporting commands: info, formats and the version text.
#include "commands.h"

#include "errors.h"
#include "lookup.h"
#include "streams.h"

#include "api/tool_api.h"

#include <cstdio>
#include <cstdlib>

namespace tool {

namespace {

// A JSON string. Bytes that are not UTF-8 become \udc80..\udcff (the
// surrogate-escape convention), so any file name gives valid JSON.
std::string json_string(const std::string &text) {
    std::string out = "\"";
    size_t i = 0;
    // Each pass consumes one whole UTF-8 sequence or one byte. Sequences of 2 to 4 bytes are
    // copied unchanged; a length of 1 (ASCII) or 0 (malformed) falls through to the escape choices
    // below.
    while (i < text.size()) {
        const auto u = static_cast<unsigned char>(text[i]);
        const size_t length = utf8_length(text, i);
        char escape[8];
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else if (u >= 0x80) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", u);
            out += escape;
        } else {
            out += static_cast<char>(u);
        }
        ++i;
    }
    return out + "\"";
}

// What look_at learned about one file, read by both text_line and json_object. have_headers and
// have_picture say which fields hold real values; a file whose headers were accepted but whose
// pixels failed to read has have_headers and error set together.
struct InfoEntry {
    std::string file;
    std::string error; // empty when the file could be looked at
    bool opened = false;
    int format = 0;
    bool have_headers = false; // facts hold the BMP headers
    BmpFacts facts;
    bool have_picture = false; // a full read gave the fields below
    int width = 0, height = 0, bits = 0, colours = 0, variant = 0;
    std::string description;
};

// Fills the entry in stages and returns at the first one that cannot go further: inspect_input
// identifies the file, then checkbmp adds just a description when headers_only is set, or Pic_Read
// loads the whole picture.
InfoEntry look_at(const std::string &name, bool headers_only) {
    InfoEntry entry;
    entry.file = name;
    InputInfo input;
    const std::string reason = inspect_input(name, &input);
    entry.format = input.format;
    entry.opened = input.opened;
    // A file identified as another format is an answer, not an error; a BMP
    // the reader refuses is one.
    if (!entry.opened || entry.format == 1) entry.error = reason;
    // For a file that opened as another format the reason is dropped here and error stays empty,
    // so command_info does not count it as failed.
    if (!reason.empty()) return entry;
    entry.have_headers = true;
    entry.facts = input.facts;
    PicRecord pic{};
    if (headers_only) {
        if (checkbmp(name.c_str(), &pic) != 0) entry.description = pic.description;
        return entry;
    }
    if (Pic_Read(name.c_str(), &pic, 0, 0) == 0 || pic.pixels == nullptr) {
        // Passing false for after_read keeps this a failure of the reading step. have_headers
        // stays true, so json_object still lists the header facts beside the error.
        entry.error = reason_for(pic_last_result(), 0, false);
        return entry;
    }
    entry.have_picture = true;
    entry.width = pic.width;
    entry.height = pic.height;
    entry.bits = pic.bits;
    entry.colours = pic.colours;
    entry.variant = pic.variant;
    entry.description = pic.description;
    // A picture kept after Pic_Read is given back with free().
    std::free(pic.pixels);
    pic.pixels = nullptr;
    return entry;
}

// A negative stored height marks a top-down picture. The value is widened before it is negated, so
// -2147483648 gives 2147483648, which a 32-bit int could not hold.
long long rows_of(const BmpFacts &f) {
    return f.stored_height < 0 ? -static_cast<long long>(f.stored_height) : f.stored_height;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

bool has_masks(const BmpFacts &f) { return f.masks[0] | f.masks[1] | f.masks[2]; }

std::string text_line(const InfoEntry &e) {
    std::string line = printable_name(e.file) + ": " + format_label(e.format);
    if (e.format != 1) return line + " (not readable)";
    if (!e.have_headers) return line;
    const BmpFacts &f = e.facts;
    // After a full read the depth and colour count come from the picture in memory; with headers
    // only, the facts stand in. With bits 8 and stored_bits 4 the line says "8-bit (4-bit in the
    // file)".
    const int bits = e.have_picture ? e.bits : f.read_bits;
    line += ", " + std::to_string(f.width) + "x" + std::to_string(rows_of(f)) + ", " +
            std::to_string(bits) + "-bit";
    if (f.stored_bits != bits) line += " (" + std::to_string(f.stored_bits) + "-bit in the file)";
    line += ", " + std::to_string(e.have_picture ? e.colours : f.colours) + " colours";
    if (!e.description.empty()) line += ", \"" + e.description + "\"";
    line += ", " + std::string(f.header_kind) + " (" + std::to_string(f.header_size) +
            " bytes), compression " + f.compression_name;
    if (has_masks(f))
        line += ", masks " + hex(f.masks[0]) + "/" + hex(f.masks[1]) + "/" + hex(f.masks[2]);
    if (f.stored_height < 0) line += ", top-down";
    line += ", data at " + std::to_string(f.data_offset) + " of " + std::to_string(f.file_size) +
            " bytes";
    // ends_in_data is tested first because missing_rows may be nonzero then too. Rows present are
    // the total minus the missing ones, and the data stops in the row after them: 100 rows with 30
    // missing gives row 71 and 70 rows present. Without ends_in_data, a negative missing_rows
    // means the count is unknown.
    if (f.ends_in_data)
        line += ", run-length data ends at pixel " + std::to_string(f.ends_at_pixel) + " of row " +
                std::to_string(rows_of(f) - f.missing_rows + 1) + ", " +
                std::to_string(rows_of(f) - f.missing_rows) + " rows present";
    else if (f.missing_rows > 0)
        line += ", " + std::to_string(f.missing_rows) + " rows missing at the end";
    else if (f.missing_rows < 0)
        line += ", rows present unknown (compressed data)";
    if (e.have_picture)
        line += ", variant " + std::to_string(e.variant) + " (" + variant_name(e.variant) + ")";
    return line;
}

std::string json_object(const InfoEntry &e) {
    std::string o = "{\"file\": " + json_string(e.file);
    // A file that did not open has no format to report, so its object ends after file and error.
    if (!e.opened) {
        o += ", \"error\": " + json_string(e.error);
        return o + "}";
    }
    o += ", \"format\": " + std::to_string(e.format);
    o += ", \"format_name\": " + json_string(format_label(e.format));
    // This rests on the stages that ran: after headers_only it says that the headers were
    // accepted, while the pixel data went untested. The std::string is needed because two C
    // strings cannot be joined with +.
    o += std::string(", \"readable\": ") + (e.format == 1 && e.error.empty() ? "true" : "false");
    if (!e.error.empty()) o += ", \"error\": " + json_string(e.error);
    if (e.have_headers) {
        const BmpFacts &f = e.facts;
        const int bits = e.have_picture ? e.bits : f.read_bits;
        // The height is the magnitude from rows_of, and top_down carries the sign. Masks are
        // decimal because JSON has no hexadecimal numbers, and missing_rows keeps its negative
        // value for an unknown count.
        o += ", \"width\": " + std::to_string(f.width) +
             ", \"height\": " + std::to_string(rows_of(f)) +
             ", \"top_down\": " + (f.stored_height < 0 ? "true" : "false") +
             ", \"stored_bits\": " + std::to_string(f.stored_bits) +
             ", \"bits\": " + std::to_string(bits) +
             ", \"colours\": " + std::to_string(e.have_picture ? e.colours : f.colours) +
             ", \"compression\": " + std::to_string(f.compression) +
             ", \"compression_name\": " + json_string(f.compression_name) +
             ", \"header_size\": " + std::to_string(f.header_size) +
             ", \"header_kind\": " + json_string(f.header_kind) + ", \"masks\": [" +
             std::to_string(f.masks[0]) + ", " + std::to_string(f.masks[1]) + ", " +
             std::to_string(f.masks[2]) + "]" +
             ", \"data_offset\": " + std::to_string(f.data_offset) +
             ", \"file_size\": " + std::to_string(f.file_size) +
             ", \"missing_rows\": " + std::to_string(f.missing_rows);
    }
    if (!e.description.empty()) o += ", \"description\": " + json_string(e.description);
    if (e.have_picture)
        o += ", \"variant\": " + std::to_string(e.variant) +
             ", \"variant_name\": " + json_string(variant_name(e.variant));
    return o + "}";
}

} // namespace

// A failing file does not stop the loop; it turns the status to exit_failed, which later successes
// do not reset. Text results are printed file by file, while JSON is gathered and printed once at
// the end, with errors inside the objects instead of on stderr.
int command_info(const std::vector<std::string> &files, bool json, bool headers_only) {
    int status = exit_ok;
    std::string out = json ? "[\n" : "";
    for (size_t i = 0; i < files.size(); ++i) {
        InfoEntry entry = look_at(input_file(files[i]), headers_only);
        // look_at worked on the name input_file returned; the report shows the name as the caller
        // passed it.
        entry.file = files[i];
        if (!entry.error.empty()) status = exit_failed;
        if (json) {
            out += "  " + json_object(entry) + (i + 1 < files.size() ? ",\n" : "\n");
        } else if (!entry.error.empty()) {
            report_file_error(entry.file, entry.error);
        } else {
            report_line(text_line(entry));
        }
    }
    if (json) report_line(out + "]");
    return status;
}

int command_formats(bool json) {
    std::vector<SaveFormatLabel> saves;
    SaveFormatLabel label;
    // Codes are asked for from 1 until the lookup fails, so the table's length is not repeated
    // here; a gap in the codes would end the list early.
    for (int code = 1; save_format_label(code, &label); ++code)
        saves.push_back(label);
    if (json) {
        std::string out = "{\"catalogue\": [\n";
        const int rows = Pic_Count();
        // Pic_Count serves as the last row index, not as the number of rows: row 0 is listed too,
        // so a count of 5 gives six rows.
        for (int row = 0; row <= rows; ++row) {
            out += "  {\"row\": " + std::to_string(row) +
                   ", \"description\": " + json_string(Pic_Description(row)) +
                   ", \"pattern\": " + json_string(Pic_Pattern(row)) +
                   ", \"extensions\": " + json_string(Pic_Extension(row)) +
                   ", \"credit\": " + json_string(Pic_Copyright(row)) + "}" +
                   (row < rows ? ",\n" : "\n");
        }
        out += "], \"save_formats\": [\n";
        for (size_t i = 0; i < saves.size(); ++i) {
            const SaveFormatLabel &f = saves[i];
            out += "  {\"code\": " + std::to_string(f.code) + ", \"name\": " + json_string(f.name) +
                   ", \"description\": " + json_string(f.description) +
                   ", \"pattern\": " + json_string(f.pattern) +
                   ", \"written\": " + (f.written ? "true" : "false") + "}" +
                   (i + 1 < saves.size() ? ",\n" : "\n");
        }
        out += "], \"all_extensions\": " + json_string(Pic_Extensions()) + "}";
        report_line(out);
        return exit_ok;
    }

    char line[512];
    std::string out = "Formats identified (only Windows Bitmap is read):\n";
    // The heading repeats the field widths of the row format below (3, 26, 14); change both
    // together or the columns shift.
    std::snprintf(line, sizeof line, "  %3s  %-26s %-14s %s\n", "row", "description", "extensions",
                  "pattern");
    out += line;
    const int rows = Pic_Count();
    for (int row = 0; row <= rows; ++row) {
        std::snprintf(line, sizeof line, "  %3d  %-26s %-14s %s\n", row, Pic_Description(row),
                      Pic_Extension(row), Pic_Pattern(row));
        out += line;
    }
    out += "\nSave formats (tivra save --format NAME|CODE; only code 1 produces a file):\n";
    std::snprintf(line, sizeof line, "  %4s  %-14s %-34s %-7s %s\n", "code", "name", "description",
                  "pattern", "result");
    out += line;
    for (const SaveFormatLabel &f : saves) {
        std::snprintf(line, sizeof line, "  %4d  %-14s %-34s %-7s %s\n", f.code, f.name,
                      f.description, f.pattern, f.written ? "written" : "prepared only");
        out += line;
    }
    out += "\nCredits:\n";
    // Credits start at row 1, unlike the catalogue loops, and rows without credit text are left
    // out.
    for (int row = 1; row <= rows; ++row) {
        const char *credit = Pic_Copyright(row);
        if (credit == nullptr || *credit == '\0') continue;
        std::snprintf(line, sizeof line, "  %-26s %s\n", Pic_Description(row), credit);
        out += line;
    }
    out += "\nAll known extensions: ";
    out += Pic_Extensions();
    report_line(out);
    return exit_ok;
}

std::string version_text() {
    std::string text = "tivra " TIVRA_VERSION " (library tivra1 " TIVRA_VERSION ")";
    PicRecord work{};
    // A zero result leaves out the family line, so the version text is then a single line.
    const int family = tivraver(&work);
    if (family != 0) {
        // tivraver adds the two product-version words; show the sum as given.
        text += "\nproduct family version (tivra.dll): " + std::to_string(family);
    }
    return text;
}

} // namespace tool
