// Identification of a file's format from its first 12 bytes, its size and
// its name's extension, in that order of trust.
#include "formats/formats.h"

#include "core/fileio.h"
#include "platform/platform.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

using namespace std::string_view_literals;

namespace {

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    return *a == *b;
}

// Extension patterns, tried in this order; the first match decides. A
// pattern whose second character is '?' leaves the extension's first two
// characters uncompared. Rows with a support library count only when that
// library can be found.
struct ExtensionRule {
    const char *pattern;
    int code;
    const char *needs; // support library, or null
};

constexpr ExtensionRule extension_rules[] = {
    {".bmp", format_bmp, nullptr},
    {".gif", format_gif, nullptr},
    {".ppm", format_pbmplus, nullptr},
    {".pgm", format_pbmplus, nullptr},
    {".pbm", format_pbmplus, nullptr},
    {".jpg", format_jpeg, nullptr},
    {".jpe", format_jpeg, nullptr},
    {".jpeg", format_jpeg, nullptr},
    {".jfif", format_jpeg, nullptr},
    {".pcd", format_photocd, nullptr},
    {".tif", format_tiff, nullptr},
    {".tiff", format_tiff, nullptr},
    {".tga", format_targa, nullptr},
    {".pcx", format_pcx, nullptr},
    {".png", format_png, nullptr},
    {".iff", format_iff, nullptr},
    {".lbm", format_iff, nullptr},
    {".r8", format_fs_texture, nullptr},
    {".chr", format_chr, nullptr},
    {".dds", format_dds, dds_support_library},
    {".ace", format_ace, nullptr},
    {".dtx", format_dtx, nullptr},
    {".msh", format_msh, nullptr},
    {".wmf", format_metafile, metafile_support_library},
    {".emf", format_metafile, metafile_support_library},
    {".ico", format_icon, nullptr},
    {".jbg", format_jbig, nullptr},
    {".?af", format_fs_texture, nullptr},
    {".xif", format_xif, nullptr},
    {".psd", format_psd, nullptr},
    {".psp", format_psp, nullptr},
    {".eps", format_eps, nullptr},
};

constexpr int extension_rule_count =
    static_cast<int>(sizeof extension_rules / sizeof extension_rules[0]);

// A signature: for each of the first twelve byte positions the set of byte
// values accepted there; an empty set accepts any byte. Tried in this order,
// the first match decides. Rows with a support library are probed only
// after their bytes matched, and when the probe fails testing goes on.
constexpr size_t head_bytes = 12;

struct Signature {
    std::array<std::string_view, head_bytes> at;
    int code;
    const char *needs;
};

constexpr Signature signatures[] = {
    {{"B"sv, "M"sv}, format_bmp, nullptr},
    {{"G"sv, "I"sv, "F"sv, "8"sv}, format_gif, nullptr},
    {{"P"sv, "123456"sv}, format_pbmplus, nullptr},
    {{"\xFF"sv, "\xD8"sv, "\xFF"sv}, format_jpeg, nullptr},
    {{"M"sv, "M"sv}, format_tiff, nullptr},
    {{"I"sv, "I"sv}, format_tiff, nullptr},
    {{"\x0A"sv, "\x00\x02\x05"sv}, format_pcx, nullptr},
    {{"\x89"sv, "P"sv, "N"sv, "G"sv}, format_png, nullptr},
    {{"F"sv, "O"sv, "R"sv, "M"sv}, format_iff, nullptr},
    {{"D"sv, "D"sv, "S"sv, " "sv}, format_dds, dds_support_library},
    {{"S"sv, "I"sv, "M"sv, "I"sv, "S"sv, "A"sv, "@"sv, "@"sv}, format_ace, nullptr},
    {{""sv, ""sv, ""sv, ""sv, "\xFB\xFE"sv, "\xFF"sv, "\xFF"sv, "\xFF"sv}, format_dtx, nullptr},
    {{"\xD7"sv, "\xCD"sv, "\xC6"sv, "\x9A"sv}, format_metafile, metafile_support_library},
    {{"8"sv, "B"sv, "P"sv, "S"sv}, format_psd, nullptr},
    {{"P"sv, "a"sv, "i"sv, "n"sv, "t"sv, " "sv, "S"sv, "h"sv, "o"sv, "p"sv, " "sv, "P"sv},
     format_psp,
     nullptr},
    {{"\xC5"sv, "\xD0"sv, "\xD3"sv, "\xC6"sv}, format_eps, nullptr},
};

// A file of exactly this size that matched no signature is an FS texture
// (256 x 256 bytes, headerless).
constexpr long fs_texture_size = 65536;

bool signature_matches(const Signature &signature, const unsigned char (&head)[head_bytes + 1]) {
    for (size_t i = 0; i < head_bytes; ++i) {
        const std::string_view accepted = signature.at[i];
        if (!accepted.empty() &&
            accepted.find(static_cast<char>(head[i])) == std::string_view::npos)
            return false;
    }
    return true;
}

bool support_present(const char *needs) { return needs == nullptr || lib_present(needs) != 0; }

// Code from the file's contents, or -1 when the file cannot be opened or
// read: a missing file, a directory, a device or pipe (reading one could
// block), no read access.
int identify_contents(const char *name, PicResult *opened) {
    FILE *stream = nullptr;
    *opened = pic_open_input(name, &stream);
    if (!opened->ok()) return -1;
    // Thirteen bytes, zeroed: positions past the end of a short file read as
    // zero, and the twelve bytes stay a terminated text.
    unsigned char head[head_bytes + 1] = {};
    const size_t got = std::fread(head, 1, head_bytes, stream);
    const bool failed = got < head_bytes && std::ferror(stream) != 0;
    long size = -1;
    if (!failed && std::fseek(stream, 0, SEEK_END) == 0) size = std::ftell(stream);
    std::fclose(stream);
    if (failed) return -1;

    for (const Signature &signature : signatures)
        if (signature_matches(signature, head) && support_present(signature.needs))
            return signature.code;
    if (size == fs_texture_size) return format_fs_texture;
    return format_none;
}

} // namespace

bool format_extension_rule(int index, const char **pattern, int *code, const char **needs) {
    if (index < 0 || index >= extension_rule_count) return false;
    *pattern = extension_rules[index].pattern;
    *code = extension_rules[index].code;
    *needs = extension_rules[index].needs;
    return true;
}

const char *ext_of(const char *name) {
    size_t at = std::strlen(name);
    const size_t end = at;
    // A dot before the last path separator belongs to a folder name and
    // does not start an extension.
    while (at > 0 && name[at] != '.') {
        if (is_path_separator(name[at])) return name + end;
        --at;
    }
    return at > 0 ? name + at : name + end;
}

int ext_match(const char *extension, const char *pattern) {
    if (pattern[0] != '\0' && pattern[1] == '?' && extension[0] != '\0' && extension[1] != '\0' &&
        equal_ignoring_case(extension + 2, pattern + 2))
        return 1;
    return equal_ignoring_case(extension, pattern) ? 1 : 0;
}

int lib_present(const char *name) { return platform_probe_module(name) ? 1 : 0; }

int Pic_ExtValid(const char *extension) noexcept {
    if (extension == nullptr || *extension == '\0') return format_none;
    for (const ExtensionRule &rule : extension_rules)
        if (ext_match(extension, rule.pattern) && support_present(rule.needs)) return rule.code;
    return format_none;
}

int format_of_file(const char *name, bool *readable, PicResult *opened) {
    PicResult open_status;
    const int code = identify_contents(name, &open_status);
    if (opened != nullptr) *opened = open_status;
    if (readable != nullptr) *readable = code >= 0;
    if (code > 0) return code;
    return Pic_ExtValid(ext_of(name));
}

int Pic_Valid(const char *name) noexcept {
    if (name == nullptr) return format_none;
    return format_of_file(name, nullptr);
}

int Pic_ValidExt(const char *name, int by_extension) noexcept {
    if (name == nullptr) return format_none;
    return by_extension != 0 ? Pic_ExtValid(ext_of(name)) : Pic_Valid(name);
}
