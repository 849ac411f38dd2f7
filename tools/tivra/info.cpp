// The reporting commands: info, formats and the version text.
#include "commands.h"

#include "errors.h"
#include "names.h"
#include "streams.h"

#include "formats/formats.h"

#include <cstdio>
#include <cstdlib>

namespace tool {

namespace {

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct InfoEntry {
    std::string file;
    std::string error; // empty when the file could be looked at
    bool opened = false;
    int format = 0;
    bool have_picture = false;
    int width = 0, height = 0, bits = 0, stored_bits = 0, colours = 0, variant = 0;
    std::string description;
};

InfoEntry look_at(const std::string &name, bool headers_only) {
    InfoEntry entry;
    entry.file = name;
    InputInfo input;
    const std::string reason = inspect_input(name, &input);
    entry.format = input.format;
    entry.opened = reason.rfind("cannot open", 0) != 0;
    // A file identified as another format is an answer, not an error; a BMP
    // the reader refuses is one.
    if (!entry.opened || entry.format == 1) entry.error = reason;
    if (!reason.empty()) return entry;
    entry.stored_bits = input.stored_bits;
    PicRecord pic{};
    if (headers_only) {
        checkbmp(name.c_str(), &pic);
        entry.have_picture = true;
        entry.width = pic.width;
        entry.height = pic.height;
        entry.bits = pic.bits;
        entry.colours = pic.colours;
        entry.description = pic.description;
        return entry;
    }
    library_reset_status();
    if (Pic_Read(name.c_str(), &pic, 0, 0) == 0 || pic.pixels == nullptr) {
        entry.error = reason_from_library(0, false);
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

std::string text_line(const InfoEntry &e, bool headers_only) {
    std::string line = e.file + ": " + ::format_name(e.format);
    if (e.format != 1) return line + " (not readable)";
    if (!e.have_picture) return line;
    line += ", " + std::to_string(e.width) + "x" + std::to_string(e.height) + ", " +
            std::to_string(e.bits) + "-bit";
    if (!headers_only && e.stored_bits != e.bits && e.stored_bits > 0)
        line += " (" + std::to_string(e.stored_bits) + "-bit in the file)";
    line += ", " + std::to_string(e.colours) + " colours, \"" + e.description + "\"";
    if (!headers_only)
        line += ", variant " + std::to_string(e.variant) + " (" + variant_name(e.variant) + ")";
    return line;
}

std::string json_object(const InfoEntry &e, bool headers_only) {
    std::string o = "{\"file\": " + json_string(e.file);
    if (!e.opened) {
        o += ", \"error\": " + json_string(e.error);
        return o + "}";
    }
    o += ", \"format\": " + std::to_string(e.format);
    o += ", \"format_name\": " + json_string(::format_name(e.format));
    o += std::string(", \"readable\": ") + (e.format == 1 && e.error.empty() ? "true" : "false");
    if (!e.error.empty()) o += ", \"error\": " + json_string(e.error);
    if (e.have_picture) {
        o += ", \"width\": " + std::to_string(e.width) +
             ", \"height\": " + std::to_string(e.height) + ", \"bits\": " + std::to_string(e.bits) +
             ", \"stored_bits\": " + std::to_string(e.stored_bits) +
             ", \"colours\": " + std::to_string(e.colours) +
             ", \"description\": " + json_string(e.description);
        if (!headers_only)
            o += ", \"variant\": " + std::to_string(e.variant) +
                 ", \"variant_name\": " + json_string(variant_name(e.variant));
    }
    return o + "}";
}

} // namespace

int command_info(const std::vector<std::string> &files, bool json, bool headers_only) {
    int status = exit_ok;
    std::string out = json ? "[\n" : "";
    for (size_t i = 0; i < files.size(); ++i) {
        InfoEntry entry = look_at(input_file(files[i]), headers_only);
        entry.file = files[i];
        if (!entry.error.empty()) status = exit_failed;
        if (json) {
            out += "  " + json_object(entry, headers_only) + (i + 1 < files.size() ? ",\n" : "\n");
        } else if (!entry.error.empty()) {
            report_file_error(entry.file, entry.error);
        } else {
            report_line(text_line(entry, headers_only));
        }
    }
    if (json) report_line(out + "]");
    return status;
}

int command_formats(bool json) {
    const std::vector<SaveChoice> &saves = save_formats();
    if (json) {
        std::string out = "{\"catalogue\": [\n";
        const int rows = Pic_Count();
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
            const SaveChoice &f = saves[i];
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
    for (const SaveChoice &f : saves) {
        std::snprintf(line, sizeof line, "  %4d  %-14s %-34s %-7s %s\n", f.code, f.name,
                      f.description.c_str(), f.pattern.c_str(),
                      f.written ? "written" : "prepared only");
        out += line;
    }
    out += "\nCredits:\n";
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
    const int family = tivraver(&work);
    if (family != 0) {
        // tivraver adds the two product-version words; show the sum as given.
        text += "\nproduct family version (tivra.dll): " + std::to_string(family);
    }
    return text;
}

} // namespace tool
