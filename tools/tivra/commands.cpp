#include "commands.h"

#include "errors.h"
#include "names.h"
#include "streams.h"

#include "core/alloc.h"
#include "core/record.h"
#include "formats/formats.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>

#include <sys/stat.h>

namespace tool {

namespace {

// Depths a picture has in memory after reading, as a bit set.
constexpr unsigned depth_1 = 1, depth_4 = 2, depth_8 = 4, depth_24 = 8;
constexpr unsigned depth_palette = depth_4 | depth_8;
constexpr unsigned depth_any = depth_1 | depth_4 | depth_8 | depth_24;

unsigned depth_flag(int bits) {
    switch (bits) {
    case 1: return depth_1;
    case 4: return depth_4;
    case 8: return depth_8;
    case 24: return depth_24;
    default: return 0;
    }
}

std::string depth_list(unsigned depths) {
    constexpr struct {
        unsigned flag;
        const char *name;
    } names[] = {{depth_1, "1"}, {depth_4, "4"}, {depth_8, "8"}, {depth_24, "24"}};
    std::vector<std::string> parts;
    for (const auto &row : names)
        if (depths & row.flag) parts.push_back(row.name);
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i] + (i + 1 == parts.size() ? "-bit" : "-");
    }
    return text;
}

// The library leaves a picture of a depth an operation does not take
// unchanged; the tool says so instead of writing an unchanged copy.
std::string check_depth(const InputInfo &info, unsigned depths, const std::string &what) {
    const unsigned flag = depth_flag(info.bits);
    if (flag == 0 || (depths & flag) != 0) return {};
    std::string reason = "refused: " + what + " takes " + depth_list(depths) +
                         " pictures; this one is " + std::to_string(info.bits) + "-bit";
    if (depths == depth_24 && info.bits != 1) reason += " (expand it first: tivra convert --rgb24)";
    return reason;
}

std::string base_of(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// `name` with its extension replaced, the way the library rewrites names.
std::string with_extension(const std::string &name, const std::string &extension) {
    const char *ext = ext_of(name.c_str());
    const size_t keep = static_cast<size_t>(ext - name.c_str());
    return name.substr(0, keep) + extension;
}

std::string bmp_name(const std::string &name) { return with_extension(name, ".bmp"); }
std::string dib_name(const std::string &name) { return with_extension(name, ".dib"); }

using InfoCheck = std::function<std::string(const InputInfo &info)>;
// Calls the export for one file; `info` describes the input.
// Empty on success, else a reason the tool found itself.
using Work = std::function<std::string(const char *in, const char *out, PicRecord *pic,
                                       const InputInfo &info)>;

// What the record must describe after the export wrote its output; 0: any.
// The file-to-file exports write the picture unchanged when the operation
// refuses (a size too large, a failed allocation), so this is how the tool
// tells a refusal from success.
struct Expect {
    int width = 0;
    int height = 0;
    int bits = 0;
};
using Expectation = std::function<Expect(const InputInfo &info)>;

std::string check_expect(const PicRecord &pic, const Expect &want) {
    if ((want.width != 0 && pic.width != want.width) ||
        (want.height != 0 && pic.height != want.height) ||
        (want.bits != 0 && pic.bits != want.bits))
        return "failed: the library refused the operation (" + std::to_string(pic.width) + "x" +
               std::to_string(pic.height) + " " + std::to_string(pic.bits) +
               "-bit picture left as read)";
    return {};
}

// The common shape: inspect each input, check it suits the operation, then
// let the export write the output through produce_file.
int run_file_to_file(const FileArgs &args, unsigned depths, const std::string &what,
                     const InfoCheck &check, bool second_record, const Work &work,
                     std::string (*output_name)(const std::string &) = nullptr,
                     const Expectation &expectation = nullptr) {
    const std::vector<Job> jobs = make_jobs(args, output_name);
    return run_batch(
        jobs, batch_settings(args), [&](const Job &job, PicRecord *pic) -> std::string {
            InputInfo info;
            std::string reason = inspect_input(job.input, &info);
            if (reason.empty()) reason = check_depth(info, depths, what);
            if (reason.empty() && check) reason = check(info);
            if (!reason.empty()) return reason;
            Verifier verify;
            if (expectation && info.bits != 0) {
                const Expect want = expectation(info);
                verify = [want](const PicRecord &result) { return check_expect(result, want); };
            }
            return produce_file(
                job, pic, second_record,
                [&](const char *in, const char *out, PicRecord *p) {
                    return work(in, out, p, info);
                },
                verify);
        });
}

Expect depth_result(int bits) {
    Expect want;
    want.bits = bits;
    return want;
}

// A new size the library would refuse as too large, said before the work.
std::string check_new_size(const InputInfo &info, double width, double height) {
    const int64_t row =
        width <= INT_MAX ? pic_row_bytes(info.bits, static_cast<int64_t>(width)) : -1;
    int64_t bytes = 0;
    if (height > INT_MAX || row < 0 ||
        !pic_buffer_bytes(static_cast<int64_t>(height), row, 0, &bytes).ok())
        return "refused: the new size " + std::to_string(static_cast<long long>(width)) + "x" +
               std::to_string(static_cast<long long>(height)) + " is too large (at most " +
               std::to_string(pic_max_pixel_bytes()) +
               " bytes of pixels; see TIVRA_MAX_PIXEL_BYTES)";
    return {};
}

// The second picture of remap, insert and merge is checked once, up front.
void check_second_file(const std::string &option, const std::string &name, InputInfo *info) {
    const std::string reason = inspect_input(name, info);
    if (!reason.empty()) throw UsageError(option + " " + name + ": " + reason);
}

} // namespace

std::string inspect_input(const std::string &name, InputInfo *info) {
    *info = InputInfo{};
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return reason_cannot_open(errno);
    if (S_ISDIR(st.st_mode)) return reason_cannot_open(EISDIR);
    // A pipe or device is never opened: reading one could wait for ever.
    if (!S_ISREG(st.st_mode)) return "cannot open: not a regular file (use - for standard input)";
    FILE *probe = std::fopen(name.c_str(), "rb");
    if (probe == nullptr) return reason_cannot_open(errno);
    std::fclose(probe);

    info->format = Pic_Valid(name.c_str());
    if (info->format == 0)
        return "not readable: format not recognised; only Windows Bitmap is read";
    if (info->format != 1)
        return std::string("not readable: identified as ") + ::format_name(info->format) +
               "; only Windows Bitmap is read";

    PicRecord header{};
    library_reset_status();
    errno = 0;
    if (checkbmp(name.c_str(), &header) == 0) return reason_from_library(errno, false);
    info->width = header.width;
    info->height = header.height == INT_MIN ? INT_MAX : std::abs(header.height);
    info->stored_bits = header.bits;
    info->colours = header.colours;
    // The reader keeps 1-, 4- and 8-bit pictures and makes 16-, 24- and
    // 32-bit ones 24-bit. Anything else is left for the reader to refuse.
    switch (header.bits) {
    case 1:
    case 4:
    case 8: info->bits = header.bits; break;
    case 16:
    case 24:
    case 32: info->bits = 24; break;
    default: info->bits = 0;
    }
    if (info->width <= 0 || info->height <= 0) info->bits = 0;
    return {};
}

std::vector<Job> make_jobs(const FileArgs &args, std::string (*output_name)(const std::string &)) {
    std::vector<Job> jobs;
    if (args.out_dir.empty()) {
        if (args.files.size() != 2)
            throw UsageError("give IN OUT, or -o DIR with any number of inputs (got " +
                             std::to_string(args.files.size()) + " file names)");
        const std::string &out = args.files[1];
        const std::string output = output_name && out != "-" ? output_name(out) : out;
        jobs.push_back({input_file(args.files[0]), output});
        return jobs;
    }
    struct stat st {};
    if (stat(args.out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw UsageError("-o " + args.out_dir + ": not a directory");
    std::string dir = args.out_dir;
    if (dir.back() != '/') dir += '/';
    std::set<std::string> taken;
    for (const std::string &input : args.files) {
        std::string output = dir + base_of(input);
        if (output_name) output = output_name(output);
        if (!taken.insert(output).second)
            throw UsageError("two inputs would both be written to " + output);
        jobs.push_back({input_file(input), output});
    }
    return jobs;
}

BatchSettings batch_settings(const FileArgs &args) {
    BatchSettings settings;
    settings.threads = args.threads == 0 ? default_threads() : args.threads;
    settings.quiet = args.quiet;
    settings.verbose = args.verbose;
    return settings;
}

int command_copy(const FileArgs &files, const CopyArgs &args) {
    if (int(args.grey) + int(args.dither) + int(args.alpha) > 1)
        throw UsageError("copy takes at most one of --grey, --dither, --alpha");
    return run_file_to_file(
        files, depth_any, "copy", nullptr, false,
        [args](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            if (args.grey)
                anytogrey(in, out, pic, 0, 0);
            else if (args.dither)
                anyto256(in, out, pic, 0, 0);
            else if (args.alpha)
                anytoalpha(in, out, pic);
            else
                anytobmps(in, out, pic, 0, 0);
            return {};
        });
}

int command_convert(const FileArgs &files, const ConvertArgs &args) {
    struct Step {
        bool ConvertArgs::*flag;
        const char *option;
        int code; // bmprocess operation code
        unsigned depths;
        int result_bits; // depth of the result; 0: the input's
    };
    constexpr Step steps[] = {
        {&ConvertArgs::grey, "--grey", 3, depth_palette | depth_24, 8},
        {&ConvertArgs::mono, "--mono", 104, depth_palette | depth_24, 1},
        {&ConvertArgs::dither, "--dither", 2, depth_24, 8},
        {&ConvertArgs::quantise, "--quantise", 102, depth_any, 8},
        {&ConvertArgs::rgb24, "--rgb24", 1, depth_palette | depth_24, 24},
        {&ConvertArgs::invert, "--invert", 105, depth_1, 0},
        {&ConvertArgs::flip, "--flip", 106, depth_any, 0},
        {&ConvertArgs::swap_rb, "--swap-rb", 107, depth_24, 0},
        {&ConvertArgs::blank, "--blank", 108, depth_palette | depth_24, 8},
    };
    const Step *chosen = nullptr;
    for (const Step &step : steps) {
        if (!(args.*step.flag)) continue;
        if (chosen != nullptr) throw UsageError("convert takes one conversion at a time");
        chosen = &step;
    }
    if (chosen == nullptr)
        throw UsageError("convert needs one of --grey, --mono, --dither, --quantise, --rgb24, "
                         "--invert, --flip, --swap-rb, --blank");
    const int code = chosen->code;
    const int result_bits = chosen->result_bits;
    return run_file_to_file(
        files, chosen->depths, std::string("convert ") + chosen->option, nullptr, false,
        [code](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            bmprocess(in, out, pic, code);
            return {};
        },
        nullptr, [result_bits](const InputInfo &) { return depth_result(result_bits); });
}

int command_save(const FileArgs &files, const std::string &format) {
    const int code = save_format_from_text(format);
    if (code == 0)
        throw UsageError("--format " + format + ": no such save format (see tivra formats)");
    const SaveChoice &chosen = save_formats()[static_cast<size_t>(code - 1)];
    if (!chosen.written) {
        throw UsageError("save format " + std::to_string(code) + " \"" + chosen.description +
                         "\" is only prepared by the library, never written; only Windows Bitmap "
                         "(bmp, code 1) produces a file");
    }
    return run_file_to_file(
        files, depth_any, "save", nullptr, false,
        [code](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            // Pic_Convert rewrites the name in place: room for the
            // longest save extension.
            std::string target(out);
            target.resize(target.size() + 8, '\0');
            Pic_Convert(in, target.data(), pic, 0, 0, code, 0);
            return {};
        },
        bmp_name);
}

namespace {

// The size resize makes of a picture: the given sides, or both scaled, or
// the missing side in proportion.
Expect resize_target(const ResizeArgs &wanted, const InputInfo &info) {
    double w = wanted.width, h = wanted.height;
    if (wanted.scale > 0) {
        w = std::round(info.width * wanted.scale / 100.0);
        h = std::round(info.height * wanted.scale / 100.0);
    } else if (w <= 0) {
        w = std::round(static_cast<double>(info.width) * h / info.height);
    } else if (h <= 0) {
        h = std::round(static_cast<double>(info.height) * w / info.width);
    }
    Expect size;
    size.width = static_cast<int>(std::clamp(w, 1.0, static_cast<double>(INT_MAX)));
    size.height = static_cast<int>(std::clamp(h, 1.0, static_cast<double>(INT_MAX)));
    return size;
}

Expect crop_target(const CropArgs &area, const InputInfo &info) {
    Expect size;
    size.width = area.width > 0 ? area.width : info.width - area.x;
    size.height = area.height > 0 ? area.height : info.height - area.y;
    return size;
}

// The canvas of a tilt by `degrees`: the picture sheared both ways.
void tilt_size(const InputInfo &info, int degrees, double *width, double *height) {
    const double t = std::tan(degrees * 3.141592653589793 / 180.0);
    *width = std::trunc(t * info.height + info.width);
    *height = std::trunc(t * info.width + info.height);
}

} // namespace

int command_resize(const FileArgs &files, const ResizeArgs &args) {
    if (args.scale <= 0 && args.width <= 0 && args.height <= 0)
        throw UsageError("resize needs --width, --height or --scale");
    const ResizeArgs wanted = args;
    return run_file_to_file(
        files, depth_any, "resize",
        [wanted](const InputInfo &info) -> std::string {
            if (info.bits == 0) return {};
            const Expect size = resize_target(wanted, info);
            return check_new_size(info, size.width, size.height);
        },
        false,
        [wanted](const char *in, const char *out, PicRecord *pic,
                 const InputInfo &info) -> std::string {
            const Expect size = resize_target(wanted, info);
            bmpresize(in, out, pic, size.width, size.height);
            return {};
        },
        nullptr, [wanted](const InputInfo &info) { return resize_target(wanted, info); });
}

int command_crop(const FileArgs &files, const CropArgs &args) {
    const CropArgs area = args;
    return run_file_to_file(
        files, depth_any, "crop",
        [area](const InputInfo &info) -> std::string {
            if (info.bits == 0) return {};
            const int64_t w = area.width > 0 ? area.width : int64_t{info.width} - area.x;
            const int64_t h = area.height > 0 ? area.height : int64_t{info.height} - area.y;
            if (w < 1 || h < 1 || area.x + w > info.width || area.y + h > info.height)
                return "refused: crop area " + std::to_string(area.x) + "," +
                       std::to_string(area.y) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " does not fit the " + std::to_string(info.width) + "x" +
                       std::to_string(info.height) + " picture";
            if (info.bits == 1 && area.x % 8 != 0)
                return "refused: 1-bit pictures are cropped on whole bytes; --x must be a multiple "
                       "of 8";
            return {};
        },
        false,
        [area](const char *in, const char *out, PicRecord *pic,
               const InputInfo &info) -> std::string {
            const Expect size = crop_target(area, info);
            bmpcrop(in, out, pic, area.x, area.y, size.width, size.height);
            return {};
        },
        nullptr, [area](const InputInfo &info) { return crop_target(area, info); });
}

int command_rotate(const FileArgs &files, const RotateArgs &args) {
    if (args.quarter == (args.degrees >= 0))
        throw UsageError("rotate needs either --quarter or --degrees");
    if (args.quarter)
        return run_file_to_file(
            files, depth_palette | depth_24, "rotate --quarter", nullptr, false,
            [](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
                bmprocess(in, out, pic, 0);
                return {};
            },
            nullptr,
            [](const InputInfo &info) {
                Expect size;
                size.width = info.height;
                size.height = info.width;
                return size;
            });
    const int degrees = args.degrees;
    return run_file_to_file(
        files, depth_palette | depth_24, "rotate --degrees",
        [degrees](const InputInfo &info) -> std::string {
            if (info.bits == 0) return {};
            double w = 0, h = 0;
            tilt_size(info, degrees, &w, &h);
            return check_new_size(info, w, h);
        },
        false,
        [degrees](const char *in, const char *out, PicRecord *pic,
                  const InputInfo &) -> std::string {
            bmprotate(in, out, pic, degrees);
            return {};
        },
        nullptr,
        [degrees](const InputInfo &info) {
            double w = 0, h = 0;
            tilt_size(info, degrees, &w, &h);
            Expect size;
            size.width = static_cast<int>(w);
            size.height = static_cast<int>(h);
            return size;
        });
}

int command_adjust(const FileArgs &files, const AdjustArgs &args) {
    const AdjustArgs a = args;
    return run_file_to_file(
        files, depth_24, "adjust", nullptr, false,
        [a](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            bmpprocess(in, out, pic, a.red, a.green, a.blue, a.brightness, a.contrast);
            return {};
        });
}

int command_sharpen(const FileArgs &files, double amount) {
    return run_file_to_file(files, depth_24, amount < 0 ? "blur" : "sharpen", nullptr, false,
                            [amount](const char *in, const char *out, PicRecord *pic,
                                     const InputInfo &) -> std::string {
                                bmpsharpen(in, out, pic, amount);
                                return {};
                            });
}

int command_effect(const FileArgs &files, const std::string &effect) {
    const int number = effect_from_text(effect);
    if (number < 0) throw UsageError("no effect named " + effect + " (see tivra effect --help)");
    return run_file_to_file(files, depth_24, std::string("effect ") + effect_names[number].name,
                            nullptr, false,
                            [number](const char *in, const char *out, PicRecord *pic,
                                     const InputInfo &) -> std::string {
                                // Operation codes 4 to 27 run effects 0 to 23.
                                bmprocess(in, out, pic, number + 4);
                                return {};
                            });
}

int command_remap(const FileArgs &files, const OverlayArgs &args) {
    InputInfo palette;
    check_second_file("--palette", args.second, &palette);
    if (palette.bits == 24)
        throw UsageError("--palette " + args.second + ": a " + std::to_string(palette.stored_bits) +
                         "-bit picture has no palette; give a 1-, 4- or 8-bit BMP");
    const std::string second = args.second;
    return run_file_to_file(
        files, depth_any, "remap", nullptr, true,
        [second](const char *in, const char *out, PicRecord *pic,
                 const InputInfo &) -> std::string {
            bmpremap(in, out, pic, second.c_str());
            return {};
        },
        nullptr, [](const InputInfo &) { return depth_result(8); });
}

int command_insert(const FileArgs &files, const OverlayArgs &args) {
    InputInfo overlay;
    check_second_file("--overlay", args.second, &overlay);
    const OverlayArgs a = args;
    return run_file_to_file(
        files, depth_any, "insert", nullptr, true,
        [a](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            bmpinsert(in, out, pic, a.second.c_str(), a.x, a.y);
            return {};
        },
        nullptr, [](const InputInfo &) { return depth_result(24); });
}

int command_merge(const FileArgs &files, const OverlayArgs &args) {
    InputInfo second;
    check_second_file("--with", args.second, &second);
    const std::string name = args.second;
    return run_file_to_file(
        files, depth_any, "merge", nullptr, true,
        [name](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            bmpmerge(in, out, pic, name.c_str());
            return {};
        },
        nullptr, [](const InputInfo &) { return depth_result(24); });
}

int command_process(FileArgs files, std::string code_text) {
    int code = 0;
    // Both `process CODE IN OUT` and `process IN OUT CODE` are accepted.
    if (!parse_int(code_text, &code) && files.out_dir.empty() && files.files.size() == 2 &&
        parse_int(files.files[1], &code)) {
        files.files = {code_text, files.files[0]};
        code_text = std::to_string(code);
    }
    if (!parse_int(code_text, &code))
        throw UsageError("process: " + code_text + " is not an operation code");
    return run_file_to_file(
        files, depth_any, "process", nullptr, false,
        [code](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            bmprocess(in, out, pic, code);
            return {};
        });
}

int command_dib(const FileArgs &files, bool file_image) {
    return run_file_to_file(
        files, depth_any, "dib", nullptr, false,
        [file_image](const char *in, const char *out, PicRecord *pic,
                     const InputInfo &) -> std::string {
            void *block = file_image ? LoadAsBitmap(in, pic) : LoadAsDIB(in, pic);
            if (block == nullptr) return {}; // nothing written: the library's reason is reported
            size_t size = 0;
            if (file_image) {
                size = pic->variant > 0 ? static_cast<size_t>(pic->variant) : 0;
            } else {
                // Header, colour table, rows padded to 4 bytes; the block's
                // 1024 spare bytes are not part of the DIB.
                const size_t width = static_cast<size_t>(pic->width);
                size_t row = pic->bits == 1 ? (width + 7) / 8 : pic->bits == 8 ? width : width * 3;
                row = (row + 3) & ~size_t{3};
                size = 40 + 4 * static_cast<size_t>(pic->colours) +
                       row * static_cast<size_t>(pic->height);
            }
            std::string failure;
            FILE *stream = std::fopen(out, "wb");
            if (stream == nullptr) {
                failure = reason_not_written(errno);
            } else {
                const bool wrote = std::fwrite(block, 1, size, stream) == size;
                const int err = errno;
                const bool closed = std::fclose(stream) == 0;
                if (!wrote || !closed) failure = reason_not_written(wrote ? errno : err);
            }
            FreeBitmapMemory(block);
            return failure;
        },
        files.out_dir.empty() ? nullptr
        : file_image          ? bmp_name
                              : dib_name);
}

} // namespace tool
