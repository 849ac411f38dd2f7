/*
 * Turns parsed command-line arguments into picture work. Nearly every command builds an Operation,
 * a depth test plus an export call, and gives it to run_file_to_file, which makes the jobs,
 * inspects each input, widens it to 24 bits when the depth test asks for that, and writes through
 * produce_file. Misuse found before the batch starts is thrown as UsageError, while trouble with
 * one file comes back as a reason text. An empty text from an export only means the tool has
 * nothing to add: the library's last result still decides. A chain reads each picture once and
 * runs its steps in memory.
 */
#include "commands.h"

#include "errors.h"
#include "lookup.h"
#include "options.h"
#include "streams.h"
#include "usage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

namespace tool {

namespace {

// The part after the last separator: "a/b.bmp" gives "b.bmp", a name without a separator comes
// back unchanged, and one ending in a separator gives an empty string.
std::string base_of(const std::string &name) {
    const size_t slash = name.find_last_of(tool_path_separators());
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// `name` with the extension of its last path part replaced.
std::string with_extension(const std::string &name, const std::string &extension) {
    const size_t slash = name.find_last_of(tool_path_separators());
    const size_t dot = name.find_last_of('.');
    // A dot counts only after the last separator. "pics.v2/cat" has its dot in the folder, so the
    // extension is appended and gives "pics.v2/cat.bmp"; "cat.tar.gz" loses only its last
    // extension and gives "cat.tar.bmp".
    const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_dot ? name.substr(0, dot) : name) + extension;
}

// These two are plain functions so that they can be passed as the output_name pointer of make_jobs
// and run_file_to_file.
std::string bmp_name(const std::string &name) { return with_extension(name, ".bmp"); }
std::string dib_name(const std::string &name) { return with_extension(name, ".dib"); }

// Only 1 takes the singular, so zero reads as "0 rows".
std::string plural(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One operation of a command: whether the library changes a picture of a
// depth, and the export that writes the output.
struct Operation {
    // Asked first with the input's own depth, and then with 24 when that is refused, to learn
    // whether widening would help.
    std::function<bool(int bits)> takes;
    // A picture of a depth it does not take is widened to 24 bits first
    // (when it takes those); false: it is refused instead.
    bool widen = true;
    // Handed on to produce_file, which picks the kind of temporary file by it.
    bool fixed_name = true; // the export writes the name as given (no extension forced)
    // `in` may be the widened work file, while `info` still describes the input as it was
    // inspected. Sizes agree between the two, but the depth in `info` can differ from that of the
    // picture read. The call runs on several threads at once, so it must not change anything it
    // captured.
    std::function<std::string(const char *in, const char *out, PicRecord *pic,
                              const InputInfo &info)>
        call; // empty on success, else the tool's own reason
};

// A picture read with Pic_Read is given back with free(), and the file's
// budget no longer counts it.
void release_read(PicRecord *pic) {
    // The budget entry goes by address, so it is dropped while the address still belongs to this
    // buffer; after the free, the same address could be handed out again.
    pic_budget_untrack(pic->pixels);
    std::free(pic->pixels);
    pic->pixels = nullptr;
}

// Reads `in`, widens it to 24 bits with the library's expansion and writes
// it to a work file whose name is returned. Empty and `reason` set on failure.
std::string widen_input(const char *in, std::string *reason) {
    // A record of its own, kept apart from the job's record, which the export fills when it reads
    // the work file.
    PicRecord pic{};
    // A zero return and a record without pixels both count as a failed read.
    if (Pic_Read(in, &pic, 0, 0) == 0 || pic.pixels == nullptr) {
        *reason = reason_for(pic_last_result(), errno, false);
        release_read(&pic);
        return {};
    }
    // The expansion works on the record in place. No file is involved, so 0 is passed where the
    // other calls pass errno.
    if (const PicResult widened = widen_to_rgb24(&pic); !widened.ok()) {
        *reason = reason_for(widened, 0, true);
        release_read(&pic);
        return {};
    }
    int err = 0;
    std::string work = create_work_file(&err);
    if (work.empty()) {
        *reason =
            "failed: no work file in the temporary folder: " + std::string(std::strerror(err));
        release_read(&pic);
        return {};
    }
    // On success the caller owns the work file and must hand its name to remove_work_file. On
    // failure it is removed here, and the cleared name tells the caller to look at `reason`.
    if (const PicResult saved = save_bmp_file(work.c_str(), &pic); !saved.ok()) {
        *reason = "failed: work file not written: " + reason_for(saved, errno, false);
        // Comes after the reason is built, because removing a file can change errno.
        remove_work_file(work);
        work.clear();
    }
    // Reached whether or not the save worked: the pixels are no longer needed once the file has
    // been attempted.
    release_read(&pic);
    return work;
}

// Why a file whose pixel data ends early is not written; run-length data
// also says where its codes stopped (stored rows, the first one 1).
std::string short_data_reason(const BmpFacts &facts) {
    const long long missing = facts.missing_rows;
    if (!facts.ends_in_data)
        return "file ends " + plural(missing, "row", "rows") +
               " before its pixel data ends (--allow-short writes them black)";
    // A negative stored height only gives the row order, so its magnitude is used. The value is
    // made a long long before the sign is changed, since the lowest int has no positive
    // counterpart in int.
    const long long height = facts.stored_height < 0 ? -static_cast<long long>(facts.stored_height)
                                                     : facts.stored_height;
    // The row named is the first one not complete: with 100 rows and 3 missing, 100 - 3 + 1 gives
    // row 98, and rows 98, 99 and 100 are the short ones.
    return "run-length data ends at pixel " + std::to_string(facts.ends_at_pixel) + " of row " +
           std::to_string(height - missing + 1) + " of " + std::to_string(height) + ", " +
           plural(missing, "row", "rows") + " short (--allow-short writes the rest black)";
}

// The short-file reason for an input that lost rows while it was read
// (cut short by another program meanwhile): its rows read as black, which
// only --allow-short accepts. Empty when it is still whole.
std::string rows_lost_while_read(const char *in) {
    // The facts are taken from the file afresh, since those gathered by inspect_input describe it
    // as it was before the export read it.
    BmpFacts facts;
    const bool read = bmp_file_facts(in, &facts).ok();
    if (!read || facts.missing_rows <= 0) return {};
    return short_data_reason(facts);
}

// The common shape: inspect each input, ask the library whether the
// operation takes its depth (widening it first when that helps), then let
// the export write the output through produce_file.
int run_file_to_file(const FileArgs &args, const Operation &op,
                     std::string (*output_name)(const std::string &) = nullptr,
                     bool writes_bmp = true) {
    // Names are settled and checked here, on the calling thread; a UsageError from make_jobs ends
    // the command before any file is worked on.
    const std::vector<Job> jobs = make_jobs(args, output_name, writes_bmp);
    const bool allow_short = args.allow_short;
    // The lambda holds `op` and `allow_short` by reference and is run by several threads. That
    // works because run_batch returns only with the outcome of all jobs, and because nothing in
    // the lambda changes what they share.
    return run_batch(jobs, batch_settings(args),
                     [&](const Job &job, PicRecord *pic) -> std::string {
                         InputInfo info;
                         std::string reason = inspect_input(job.input, &info);
                         if (!reason.empty()) return reason;
                         // Missing rows are no error to inspect_input; whether they are accepted
                         // is decided here, before an output is started.
                         const long long missing = info.facts.missing_rows;
                         if (missing > 0 && !allow_short) return short_data_reason(info.facts);
                         const int bits = info.facts.read_bits;
                         bool widen = false;
                         // A read depth of 0 skips the test and leaves the decision to the export.
                         // Otherwise there are three outcomes: the depth is taken as it is; it is
                         // refused but 24 is taken, so the input is widened; or the file is
                         // refused. A refused 24-bit picture also fails takes(24), so it is never
                         // widened to what it already is.
                         if (bits != 0 && !op.takes(bits)) {
                             if (!op.widen || !op.takes(24))
                                 return reason_for({PicStatus::unsupported_depth, bits}, 0, true);
                             widen = true;
                         }
                         return produce_file(
                             job, pic,
                             [&](const char *in, const char *out, PicRecord *p) {
                                 std::string failure;
                                 if (!widen) {
                                     failure = op.call(in, out, p, info);
                                 } else {
                                     // Widening goes through a file because the export takes a
                                     // file name, not a record. An empty name means widen_input
                                     // has already put the reason in `failure`.
                                     const std::string wide = widen_input(in, &failure);
                                     if (wide.empty()) return failure;
                                     failure = op.call(wide.c_str(), out, p, info);
                                     // Done whatever the export returned, so a refused picture
                                     // leaves no work file behind.
                                     remove_work_file(wide);
                                 }
                                 // Looks at the input itself and not at the work file, because the
                                 // input is what another program may have cut. It is asked only
                                 // after an export that succeeded; an earlier failure keeps its
                                 // own reason.
                                 if (failure.empty() && !allow_short && pic_last_result().ok())
                                     failure = rows_lost_while_read(in);
                                 return failure;
                             },
                             op.fixed_name);
                     });
}

// An operation that takes every depth the reader gives.
Operation any_depth(decltype(Operation::call) call) {
    // Since `takes` agrees to everything, `widen` is never consulted and the picture reaches the
    // export at its own depth.
    Operation op;
    op.takes = [](int) { return true; };
    op.call = std::move(call);
    return op;
}

// `widen` stays true, so a depth this operation refuses is tried again as 24 bits.
Operation file_operation(FileOperation which, decltype(Operation::call) call) {
    Operation op;
    op.takes = [which](int bits) { return file_operation_takes(which, bits); };
    op.call = std::move(call);
    return op;
}

// The depth test and the call use the same bmprocess code, so what is asked about is what is run.
Operation process_code(int code) {
    Operation op;
    op.takes = [code](int bits) { return operation_takes(code, bits); };
    op.call = [code](const char *in, const char *out, PicRecord *pic,
                     const InputInfo &) -> std::string {
        // The outcome is not returned here: a refusal stays in the library's last result, and
        // produce_file turns that into the reason.
        bmprocess(in, out, pic, code);
        return {};
    };
    return op;
}

// The file starts with "BM", as every Windows Bitmap file does.
bool starts_as_bmp(const std::string &name) {
    FILE *file = std::fopen(name.c_str(), "rb");
    // Answering true keeps the caller from claiming the file is no BMP when it could not even be
    // looked at.
    if (file == nullptr) return true; // the reason lies elsewhere
    char magic[2] = {};
    const bool read = std::fread(magic, 1, 2, file) == 2;
    std::fclose(file);
    // A file shorter than two bytes fails the read and counts as not starting with BM.
    return read && magic[0] == 'B' && magic[1] == 'M';
}

// The second picture of remap, insert and merge is checked once, up front.
std::string check_second_file(const std::string &option, const std::string &name, InputInfo *info) {
    // Runs before the batch, so an unusable second picture stops the whole command once instead of
    // failing every input with the same line. The message uses the name as typed, while the name
    // returned is the one input_file gives for opening.
    const std::string file = input_file(name);
    const std::string reason = inspect_input(file, info);
    if (!reason.empty()) throw UsageError(option + " " + name + ": " + reason);
    return file;
}

} // namespace

// Looks at the file in stages, from cheap to detailed: its kind, whether it opens, its format, and
// then its header facts. The result is empty when the file can be read, even if rows are missing;
// callers look at facts.missing_rows for that. `info` is reset first, so nothing from an earlier
// file remains in it.
std::string inspect_input(const std::string &name, InputInfo *info) {
    *info = InputInfo{};
    const ToolFileKind kind = tool_file_kind(name);
    // The errno of tool_file_kind is used directly, so no other call may come between the two
    // lines.
    if (kind == ToolFileKind::missing) return reason_cannot_open(errno);
    if (kind == ToolFileKind::directory) return reason_cannot_open(EISDIR);
    // A pipe or device is never opened: reading one could wait for ever.
    if (kind != ToolFileKind::regular)
        return "cannot open: not a regular file (use - for standard input)";
    // Opening the file here yields a precise errno, such as a refused permission; Pic_Valid
    // answers only with a format number.
    FILE *probe = std::fopen(name.c_str(), "rb");
    if (probe == nullptr) return reason_cannot_open(errno);
    std::fclose(probe);
    info->opened = true;

    // 0 stands for no known format and 1 for Windows Bitmap; other numbers are named in the
    // message through format_label.
    info->format = Pic_Valid(name.c_str());
    if (info->format == 0)
        return "not readable: format not recognised; only Windows Bitmap is read";
    if (info->format != 1)
        return std::string("not readable: identified as ") + format_label(info->format) +
               "; only Windows Bitmap is read";
    // Cleared so that a failure below that sets no errno is not explained by a value left over
    // from an earlier call.
    errno = 0;
    if (const PicResult facts = bmp_file_facts(name.c_str(), &info->facts); !facts.ok()) {
        // The probe opened the file a moment ago, but it can vanish or change before the facts are
        // read, so the flag is corrected when this second open fails.
        info->opened = facts != PicStatus::open_failed;
        // A file taken for a BMP by its name alone: its header size is
        // whatever text stands there, which says nothing to the user.
        if ((facts == PicStatus::bad_header_size || facts == PicStatus::short_header) &&
            !starts_as_bmp(name))
            return "not readable: not a BMP file (it does not start with BM)";
        return reason_for(facts, errno, false);
    }
    return {};
}

// Handles two shapes: exactly IN OUT without -o, which gives one job, and any number of inputs
// with -o, each output named after its input. Everything wrong with the names is thrown as a
// UsageError before any job runs.
std::vector<Job> make_jobs(const FileArgs &args, std::string (*output_name)(const std::string &),
                           bool writes_bmp) {
    const std::string &command = args.command;
    std::vector<Job> jobs;
    if (args.out_dir.empty()) {
        if (args.files.size() != 2)
            throw UsageError(
                command + ": give IN OUT, or -o DIR with any number of inputs (got " +
                plural(static_cast<long long>(args.files.size()), "file name", "file names") + ")");
        const std::string &out = args.files[1];
        if (out.empty())
            throw UsageError(command + ": the output name is empty; give a file name, or - for "
                                       "standard output");
        // As compressors do: a picture on a terminal is only noise.
        if (out == "-" && tool_is_terminal(1))
            throw UsageError(command +
                             ": a picture is not written to a terminal; redirect "
                             "standard output (tivra " +
                             command + " IN - >OUT.bmp) or give an output file name");
        // An extension of no known format (0) or of BMP (1) passes. The test is skipped when
        // output_name is given, because the extension is then replaced anyway, and when the
        // command does not write a BMP.
        const int named = Pic_ValidExt(out.c_str(), 1);
        if (writes_bmp && output_name == nullptr && named != 0 && named != 1)
            throw UsageError(out + ": the name says " + format_label(named) +
                             ", but tivra writes Windows Bitmap files; give the output a .bmp "
                             "name");
        // "-" must stay as it is: giving it an extension would turn standard output into a file
        // called "-.bmp".
        const std::string output = output_name && out != "-" ? output_name(out) : out;
        jobs.push_back({input_file(args.files[0]), output});
        return jobs;
    }
    for (const std::string &input : args.files)
        if (input == "-")
            throw UsageError(command + ": standard input (-) has no name to write under -o " +
                             args.out_dir + "; give tivra " + command + " - OUT");
    // The error text only serves the message. What decides is whether the name is a folder
    // afterwards.
    const std::string error = tool_make_folders(args.out_dir);
    if (tool_file_kind(args.out_dir) != ToolFileKind::directory)
        throw UsageError("-o " + args.out_dir + ": cannot create the folder" +
                         (!error.empty() ? ": " + error : std::string(": not a folder")));
    std::string dir = args.out_dir;
    // back() is valid because an empty out_dir was dealt with in the branch above. A separator is
    // added only when none is there.
    if (std::strchr(tool_path_separators(), dir.back()) == nullptr) dir += '/';
    std::set<std::string> taken;
    for (const std::string &input : args.files) {
        std::string output = dir + base_of(input);
        if (output_name) output = output_name(output);
        // Compares the final names, after any change of extension. With -o out, a/cat.bmp and
        // b/cat.bmp both give out/cat.bmp; without this stop, one picture would replace the other.
        if (!taken.insert(output).second)
            throw UsageError(command + ": two inputs would both be written to " + output);
        jobs.push_back({input_file(input), output});
    }
    return jobs;
}

BatchSettings batch_settings(const FileArgs &args) {
    BatchSettings settings;
    // 0 stands for a thread count that was not chosen and becomes the number of processors.
    settings.threads = args.threads == 0 ? default_threads() : args.threads;
    settings.quiet = args.quiet;
    settings.verbose = args.verbose;
    return settings;
}

// The options are tried in the order grey, dither, alpha, and the first one set wins; with none
// set the picture is written by anytobmps. The arguments are captured by copy, as the call runs on
// the batch's threads.
int command_copy(const FileArgs &files, const CopyArgs &args) {
    return run_file_to_file(files, any_depth([args](const char *in, const char *out, PicRecord *pic,
                                                    const InputInfo &) -> std::string {
                                if (args.grey)
                                    anytogrey(in, out, pic, 0, 0);
                                else if (args.dither)
                                    anyto256(in, out, pic, 0, 0);
                                else if (args.alpha)
                                    anytoalpha(in, out, pic);
                                else
                                    anytobmps(in, out, pic, 0, 0);
                                return {};
                            }));
}

namespace {

// The bmprocess code of the conversion asked for; -1 for none.
int convert_code(const ConvertArgs &args) {
    struct Step {
        bool ConvertArgs::*flag;
        int code; // bmprocess operation code
    };
    // The order of the table decides when several flags are set: --grey with --flip gives 3,
    // because grey stands first, and the flip is not done.
    constexpr Step steps[] = {
        {&ConvertArgs::grey, 3},       {&ConvertArgs::mono, 104},    {&ConvertArgs::dither, 2},
        {&ConvertArgs::quantise, 102}, {&ConvertArgs::rgb24, 1},     {&ConvertArgs::invert, 105},
        {&ConvertArgs::flip, 106},     {&ConvertArgs::swap_rb, 107}, {&ConvertArgs::blank, 108},
    };
    for (const Step &step : steps)
        if (args.*step.flag) return step.code;
    // command_convert and command_chain both turn -1 into a usage error, so it never reaches
    // bmprocess.
    return -1;
}

} // namespace

int command_convert(const FileArgs &files, const ConvertArgs &args) {
    if (const int code = convert_code(args); code >= 0)
        return run_file_to_file(files, process_code(code));
    throw UsageError("convert: give one of --grey, --mono, --dither, --quantise, --rgb24, "
                     "--invert, --flip, --swap-rb, --blank");
}

// Tells two refusals apart before any file is touched: a format name or code that is not known,
// and a known format that the library does not write.
int command_save(const FileArgs &files, const std::string &format) {
    const int code = save_format_from_text(format);
    SaveFormatLabel chosen;
    if (code == 0 || !save_format_label(code, &chosen))
        throw UsageError("save: --format " + format +
                         ": no such save format; see tivra formats for the names and codes");
    if (!chosen.written)
        throw UsageError("save: --format " + format + ": \"" + chosen.description +
                         "\" is only prepared by the library, never written; only Windows "
                         "Bitmap (bmp, code 1) produces a file");
    FileArgs verbose = files;
    verbose.verbose = true; // the name written is printed: the library renames it
    Operation op = any_depth(
        [code](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            // Pic_Convert rewrites the name in place: room for the longest
            // save extension.
            std::string target(out);
            // The added bytes are NULs, so the text still ends where it did and a longer extension
            // has space to be written after it.
            target.resize(target.size() + 8, '\0');
            Pic_Convert(in, target.data(), pic, 0, 0, code, 0);
            return {};
        });
    op.fixed_name = false; // the save extension is forced onto the name
    // bmp_name gives the job the extension that will be written, so the printed name and the check
    // for two equal outputs match the real file. It also means that "out.png" is accepted and
    // becomes "out.bmp".
    return run_file_to_file(verbose, op, bmp_name);
}

namespace {

// The size resize asks for: the given sides, or both scaled, or the missing
// side in proportion; at least 1 and at most INT_MAX whatever the header says.
void resize_target(const ResizeArgs &wanted, const BmpFacts &facts, int *width, int *height) {
    // Worked out in double, where neither the products nor the magnitude of the lowest int can
    // overflow.
    const double old_w = facts.width;
    const double old_h = std::fabs(static_cast<double>(facts.stored_height));
    double w = wanted.width, h = wanted.height;
    // A scale takes precedence over sides given with it. For a 400x300 picture, 50 percent gives
    // 200x150.
    if (wanted.scale > 0) {
        w = std::round(old_w * wanted.scale / 100.0);
        h = std::round(old_h * wanted.scale / 100.0);
    } else if (w <= 0 && old_w > 0) {
        // For a 400x300 picture and a height of 150 alone, the width becomes 400 * 150 / 300 =
        // 200. When both sides are given, neither branch runs and the proportions may change.
        w = std::round(old_w * h / old_h);
    } else if (h <= 0 && old_w > 0) {
        h = std::round(old_h * w / old_w);
    }
    auto to_int = [](double v) {
        // Written as !(v >= 1.0) so that NaN, which a zero height can produce, also becomes 1. The
        // upper bound is tested before the cast, because converting a double outside int's range
        // is undefined.
        return !(v >= 1.0) ? 1 : v >= 2147483647.0 ? 2147483647 : static_cast<int>(v);
    };
    *width = to_int(w);
    *height = to_int(h);
}

std::string size_text(long double bytes) {
    constexpr const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB"};
    size_t unit = 0;
    // Stops at the last unit, so a larger value is shown as a big number of ZiB. 1023 stays "1023
    // bytes", and 1536 becomes "1.5 KiB".
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0Lf %s" : "%.1Lf %s", bytes, units[unit]);
    return text;
}

// A tilt refused as too large, with the size of the picture it would make
// (the canvas the library computes: t h + w by t w + h).
std::string tilt_too_large(const BmpFacts &facts, int degrees) {
    // To be called right after the refused rotation: when the size alone does not explain the
    // refusal, the reason is taken from the library's last result.
    const long double t =
        std::tan(static_cast<long double>(degrees) * 3.14159265358979323846L / 180);
    const long double w = facts.width;
    const long double h = std::fabs(static_cast<long double>(facts.stored_height));
    // Sides are kept as long double since they can exceed int. A 300x200 picture tilted by 30
    // degrees (t about 0.577) gives 415 by 373.
    const long double wide = std::floor(t * h + w), high = std::floor(t * w + h);
    // The depth the tilted picture would really have: a depth that the rotation does not take was
    // widened to 24 bits before it ran.
    const int bits =
        file_operation_takes(FileOperation::rotate_angle, facts.read_bits) ? facts.read_bits : 24;
    // Each row is rounded up to a multiple of 4 bytes: 415 pixels of 24 bits are 311.25 groups of
    // 32 bits, so 312 groups or 1248 bytes, and 373 such rows make 465504 bytes.
    const long double bytes = std::ceil(wide * bits / 32) * 4 * high;
    const int64_t limit = pic_max_pixel_bytes();
    const bool side_too_long = wide >= 2147483648.0L || high >= 2147483648.0L;
    // Within the limit alone, the input held beside it tipped the count over.
    if (!side_too_long && bytes <= static_cast<long double>(limit))
        return reason_for(pic_last_result(), 0, true);
    char size[64];
    std::snprintf(size, sizeof size, "%.0Lfx%.0Lf", wide, high);
    std::string text = "refused: tilted " + std::to_string(degrees) +
                       " degrees, the picture would be " + size + " pixels, " + size_text(bytes) +
                       "; the limit is " + std::to_string(limit) + " bytes";
    if (side_too_long)
        text += ", and a side may be at most 2147483647 pixels";
    else if (limit < pic_default_limit)
        text += " (TIVRA_MAX_PIXEL_BYTES sets the limit)";
    return text;
}

// A crop the picture does not hold: the area and the picture's size.
std::string crop_refusal(int x, int y, int w, int h, long long width, long long height) {
    const std::string picture = std::to_string(width) + "x" + std::to_string(height) + " picture";
    // Sides given by the user are above 0, so a zero here comes from "to the edge" when the corner
    // lies at or past that edge, for instance x = 700 in a picture 640 wide.
    if (w == 0 || h == 0)
        return "refused: " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
               picture;
    return "refused: the area " + std::to_string(w) + "x" + std::to_string(h) + " at " +
           std::to_string(x) + "," + std::to_string(y) + " does not fit the " + picture +
           "; -x + -W may reach " + std::to_string(width) + ", -y + -H " + std::to_string(height);
}

} // namespace

int command_resize(const FileArgs &files, const ResizeArgs &args) {
    return run_file_to_file(files,
                            file_operation(FileOperation::resize,
                                           [args](const char *in, const char *out, PicRecord *pic,
                                                  const InputInfo &info) -> std::string {
                                               int w = 0, h = 0;
                                               // The target is worked out for each file, so one
                                               // --scale or one single side gives every input a
                                               // size in its own proportions.
                                               resize_target(args, info.facts, &w, &h);
                                               bmpresize(in, out, pic, w, h);
                                               return {};
                                           }));
}

int command_crop(const FileArgs &files, const CropArgs &args) {
    Operation op;
    const CropArgs area = args;
    // The left edge is part of the question put to the library, so the answer for a depth may
    // differ with x.
    op.takes = [area](int bits) { return file_operation_takes(FileOperation::crop, bits, area.x); };
    op.call = [area](const char *in, const char *out, PicRecord *pic,
                     const InputInfo &info) -> std::string {
        // 0 means "to the edge"; the library refuses an area that does not fit.
        auto to_edge = [](long long size, int from) {
            // Subtracted in long long and then clamped: 640 - 700 gives -60, which becomes a width
            // of 0 and is then refused by the library.
            const long long left = size - from;
            return static_cast<int>(std::clamp<long long>(left, 0, 2147483647));
        };
        const long long height = info.facts.stored_height < 0
                                     ? -static_cast<long long>(info.facts.stored_height)
                                     : info.facts.stored_height;
        const int w = area.width > 0 ? area.width : to_edge(info.facts.width, area.x);
        const int h = area.height > 0 ? area.height : to_edge(height, area.y);
        bmpcrop(in, out, pic, area.x, area.y, w, h);
        // Added in long long, because x + w can exceed int for large arguments. It separates an
        // area that is really outside from a bad_argument with another cause.
        const bool fits = static_cast<long long>(area.x) + w <= info.facts.width &&
                          static_cast<long long>(area.y) + h <= height && w > 0 && h > 0;
        // Refused for another reason: the library's own words.
        if (pic_last_result() != PicStatus::bad_argument || fits) return {};
        return crop_refusal(area.x, area.y, w, h, info.facts.width, height);
    };
    return run_file_to_file(files, op);
}

int command_rotate(const FileArgs &files, const RotateArgs &args) {
    // A quarter turn is bmprocess code 0 and wins over any degrees given; other angles go through
    // bmprotate.
    if (args.quarter) return run_file_to_file(files, process_code(0));
    const int degrees = args.degrees;
    return run_file_to_file(
        files, file_operation(FileOperation::rotate_angle,
                              [degrees](const char *in, const char *out, PicRecord *pic,
                                        const InputInfo &info) -> std::string {
                                  bmprotate(in, out, pic, degrees);
                                  // Only a refusal for size gets the tool's own text, which can
                                  // name the size of the tilted picture; for the rest the
                                  // library's reason is used.
                                  if (pic_last_result() != PicStatus::too_large) return {};
                                  return tilt_too_large(info.facts, degrees);
                              }));
}

int command_adjust(const FileArgs &files, const AdjustArgs &args) {
    const AdjustArgs a = args;
    return run_file_to_file(files,
                            file_operation(FileOperation::adjust,
                                           [a](const char *in, const char *out, PicRecord *pic,
                                               const InputInfo &) -> std::string {
                                               // bmpprocess, with its three colours, brightness and
                                               // contrast, is not the bmprocess that process_code
                                               // calls with an operation code; the names differ by
                                               // one letter.
                                               bmpprocess(in, out, pic, a.red, a.green, a.blue,
                                                          a.brightness, a.contrast);
                                               return {};
                                           }));
}

// A negative amount blurs: the blur step of a chain is this same operation with the sign turned.
int command_sharpen(const FileArgs &files, double amount) {
    return run_file_to_file(files,
                            file_operation(FileOperation::sharpen,
                                           [amount](const char *in, const char *out, PicRecord *pic,
                                                    const InputInfo &) -> std::string {
                                               bmpsharpen(in, out, pic, amount);
                                               return {};
                                           }));
}

int command_effect(const FileArgs &files, const std::string &effect) {
    const int number = effect_from_text(effect);
    if (number < 0)
        throw UsageError("effect: no effect named " + effect +
                         "; see tivra effect --help for the names");
    // A name becomes an effect number and then a bmprocess code, so effects share the depth test
    // and the widening of process_code.
    return run_file_to_file(files, process_code(operation_code_of_effect(number)));
}

int command_remap(const FileArgs &files, const OverlayArgs &args) {
    InputInfo palette;
    const std::string second = check_second_file("--palette", args.second, &palette);
    // The test uses the depth the reader gives, while the message names the depth stored in the
    // file, which is the one the user can recognise.
    if (palette.facts.read_bits == 24)
        throw UsageError("--palette " + args.second + ": a " +
                         std::to_string(palette.facts.stored_bits) +
                         "-bit picture has no palette; give a 1-, 4- or 8-bit BMP");
    Operation op = file_operation(FileOperation::remap,
                                  [second](const char *in, const char *out, PicRecord *pic,
                                           const InputInfo &) -> std::string {
                                      // The palette picture is passed by name, so the file has to
                                      // stay in place until the last input is done.
                                      bmpremap(in, out, pic, second.c_str());
                                      return {};
                                  });
    return run_file_to_file(files, op);
}

int command_insert(const FileArgs &files, const OverlayArgs &args) {
    InputInfo overlay;
    OverlayArgs a = args;
    // The copy carries the checked name in place of the typed one; the position is left as given.
    a.second = check_second_file("--overlay", args.second, &overlay);
    Operation op = file_operation(
        FileOperation::insert,
        [a](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            bmpinsert(in, out, pic, a.second.c_str(), a.x, a.y);
            return {};
        });
    return run_file_to_file(files, op);
}

int command_merge(const FileArgs &files, const OverlayArgs &args) {
    InputInfo second;
    // `second` is filled only because the check needs somewhere to put its facts; the merge itself
    // works from the name.
    const std::string name = check_second_file("--with", args.second, &second);
    Operation op = file_operation(
        FileOperation::merge,
        [name](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            bmpmerge(in, out, pic, name.c_str());
            return {};
        });
    return run_file_to_file(files, op);
}

int command_process(FileArgs files, std::string code_text) {
    int code = 0;
    // Both `process CODE IN OUT` and `process IN OUT CODE` are accepted.
    if (!parse_int(code_text, &code) && files.out_dir.empty() && files.files.size() == 2 &&
        parse_int(files.files[1], &code)) {
        // For `process in.bmp out.bmp 3` the first word arrives as code_text and the other two as
        // files, so "in.bmp" is moved to the front of the files and 3 becomes the code. With -o
        // there is no such reordering, since every name is an input there.
        files.files = {code_text, files.files[0]};
        code_text = std::to_string(code);
    }
    // Parsed again because a failed first attempt, without the swap, leaves code at 0, which is
    // itself a known code.
    if (!parse_int(code_text, &code) || !operation_code_known(code))
        throw UsageError("process: " + code_text + " is not an operation code; the codes are " +
                         operation_code_ranges() + " (tivra process --help lists them)");
    Operation op = process_code(code);
    // A depth that the code does not take is refused and not widened, unlike in the other commands
    // built on process_code.
    op.widen = false; // the raw bmprocess
    return run_file_to_file(files, op);
}

int command_dib(const FileArgs &files, bool file_image) {
    // With file_image the output is a BMP file, so its name is checked as one; a bare DIB skips
    // that check. Names are given the .bmp or .dib extension only under -o, while a single OUT is
    // used as typed.
    return run_file_to_file(files,
                            any_depth([file_image](const char *in, const char *out, PicRecord *pic,
                                                   const InputInfo &) -> std::string {
                                void *block =
                                    file_image ? LoadAsBitmap(in, pic) : LoadAsDIB(in, pic);
                                if (block == nullptr)
                                    return {}; // nothing written: the library's reason is reported
                                // LoadAsBitmap leaves the file image's size in `variant`.
                                const int64_t bytes = file_image ? pic->variant : dib_bytes(pic);
                                std::string failure;
                                // The output is opened only when the size is known, so a block
                                // without one leaves the name untouched.
                                FILE *stream = bytes > 0 ? std::fopen(out, "wb") : nullptr;
                                if (bytes <= 0) {
                                    failure = "failed: the library gave a block of no known size";
                                } else if (stream == nullptr) {
                                    failure = reason_not_written(errno);
                                } else {
                                    const size_t size = static_cast<size_t>(bytes);
                                    const bool wrote = std::fwrite(block, 1, size, stream) == size;
                                    // Saved at once, because fclose can overwrite errno and the
                                    // reason for a short write would be lost.
                                    const int err = errno;
                                    // The last buffered bytes are written by fclose, so a full
                                    // disk may show only here; its result counts as much as that
                                    // of fwrite.
                                    const bool closed = std::fclose(stream) == 0;
                                    if (!wrote || !closed)
                                        failure = reason_not_written(wrote ? errno : err);
                                }
                                // Reached after success and after each failure above, so the block
                                // is given back exactly once.
                                FreeBitmapMemory(block);
                                return failure;
                            }),
                            files.out_dir.empty() ? nullptr
                            : file_image          ? bmp_name
                                                  : dib_name,
                            file_image);
}

} // namespace tool

namespace tool {

namespace {

// One step of a chain, ready to run on a record: which operation takes which
// depths (others are widened to 24 bits first, as the command does) and the
// library's step.
struct ChainStep {
    std::string command;
    // Holds the options of all commands in one object; run_chain_step reads only those that belong
    // to `command`.
    Values values;
    // remap and insert: the second picture, read once for every file.
    std::shared_ptr<const PicRecord> second;
};

// Checks and reads the second picture of a remap or insert step; a usage
// error naming the file when it cannot serve.
std::shared_ptr<const PicRecord> read_chain_second(const std::string &where, const Values &v) {
    const bool remap = v.command == "remap";
    const std::string option = remap ? "--palette" : "--overlay";
    const std::string named = where + ": " + option + " " + v.second;
    InputInfo info;
    std::string file;
    // The check knows nothing of chains, so its error is caught and thrown again with the step's
    // number in front.
    try {
        file = check_second_file(option, v.second, &info);
    } catch (const UsageError &e) {
        throw UsageError(where + ": " + e.what());
    }
    if (remap && info.facts.read_bits == 24)
        throw UsageError(named + ": a " + std::to_string(info.facts.stored_bits) +
                         "-bit picture has no palette; give a 1-, 4- or 8-bit BMP");
    // The deleter gives back the record's contents before the record itself. The pointer is then
    // returned as const, since all threads read this one picture at the same time.
    auto second = std::shared_ptr<PicRecord>(new PicRecord{}, [](PicRecord *pic) {
        release_record(pic);
        delete pic;
    });
    errno = 0;
    const PicResult read = read_second_record(
        file.c_str(), remap ? RecordStep::remap : RecordStep::insert, second.get());
    if (!read.ok()) throw UsageError(named + ": " + reason_for(read, errno, false));
    return second;
}

// Runs one step on the picture in `pic`, as the command run on a file of
// that picture does; empty on success, else the reason.
std::string run_chain_step(const ChainStep &step, PicRecord *pic) {
    const Values &v = step.values;
    // Several bases of Values have members of the same name, such as x and width, so a reference
    // to one base says which is meant.
    const CropArgs &area = v;
    const std::string &c = step.command;
    // Taken before any widening, so refusals speak of the picture as this step received it, after
    // the steps before it.
    BmpFacts facts; // the picture's size as a file of it would give it
    facts.width = pic->width;
    facts.stored_height = pic->height;
    facts.read_bits = pic->bits;
    RecordStepArgs args;
    RecordStep kind = RecordStep::operation;
    // Left empty by the steps that run a bmprocess code; the test for those is filled in after the
    // branches, once args.code is known.
    std::function<bool(int)> takes;
    int crop_w = 0, crop_h = 0;
    if (c == "resize") {
        kind = RecordStep::resize;
        // Works from the current picture and not from the file: two steps of --scale 50 take
        // 400x300 to 200x150 and then to 100x75.
        resize_target(v, facts, &args.values[0], &args.values[1]);
        takes = [](int bits) { return file_operation_takes(FileOperation::resize, bits); };
    } else if (c == "crop") {
        kind = RecordStep::crop;
        auto to_edge = [](long long size, int from) {
            return static_cast<int>(std::clamp<long long>(size - from, 0, 2147483647));
        };
        // The same rule as in command_crop: a side that is not given reaches to the edge, here the
        // edge of the picture left by the earlier steps.
        crop_w = area.width > 0 ? area.width : to_edge(pic->width, area.x);
        crop_h = area.height > 0 ? area.height : to_edge(pic->height, area.y);
        // The order x, y, width, height is what the crop step expects in args.values; the adjust
        // step below fills the same array with red, green, blue, brightness and contrast.
        const int values[] = {area.x, area.y, crop_w, crop_h};
        std::copy(std::begin(values), std::end(values), args.values);
        const int x = area.x;
        takes = [x](int bits) { return file_operation_takes(FileOperation::crop, bits, x); };
    } else if (c == "rotate" && v.quarter) {
        // `kind` stays at operation, so the quarter turn runs as code 0.
        args.code = 0;
    } else if (c == "rotate") {
        kind = RecordStep::rotate_angle;
        args.values[0] = v.degrees;
        takes = [](int bits) { return file_operation_takes(FileOperation::rotate_angle, bits); };
    } else if (c == "adjust") {
        kind = RecordStep::adjust;
        const int values[] = {v.red, v.green, v.blue, v.brightness, v.contrast};
        std::copy(std::begin(values), std::end(values), args.values);
        takes = [](int bits) { return file_operation_takes(FileOperation::adjust, bits); };
    } else if (c == "sharpen" || c == "blur") {
        kind = RecordStep::sharpen;
        args.amount = c == "blur" ? -v.amount : v.amount;
        takes = [](int bits) { return file_operation_takes(FileOperation::sharpen, bits); };
    } else if (c == "remap" || c == "insert") {
        const bool remap = c == "remap";
        kind = remap ? RecordStep::remap : RecordStep::insert;
        // A plain pointer is enough: the step keeps its share of the picture for the whole call.
        args.second = step.second.get();
        const OverlayArgs &at = v;
        args.values[0] = at.x;
        args.values[1] = at.y;
        const FileOperation op = remap ? FileOperation::remap : FileOperation::insert;
        takes = [op](int bits) { return file_operation_takes(op, bits); };
    } else if (c == "effect") {
        // command_chain has already refused unknown names, so the number is not negative here.
        args.code = operation_code_of_effect(effect_from_text(v.name));
    } else { // convert
        args.code = convert_code(v);
    }
    if (!takes) {
        const int code = args.code;
        takes = [code](int bits) { return operation_takes(code, bits); };
    }
    // The choice is the one run_file_to_file makes, but the record is widened in place and no work
    // file is needed. Later steps then see a 24-bit picture.
    if (!takes(pic->bits)) {
        if (!takes(24)) return reason_for({PicStatus::unsupported_depth, pic->bits}, 0, true);
        if (const PicResult widened = widen_to_rgb24(pic); !widened.ok())
            return reason_for(widened, 0, true);
    }
    // Each run of the tool starts the 1-bit dither from the same state.
    pic_mono_seed(0);
    const PicResult result = run_record_step(pic, kind, args);
    if (result.ok()) return {};
    if (result == PicStatus::bad_argument && kind == RecordStep::crop)
        return crop_refusal(area.x, area.y, crop_w, crop_h, facts.width, facts.stored_height);
    if (result == PicStatus::too_large && kind == RecordStep::rotate_angle)
        return tilt_too_large(facts, v.degrees);
    return reason_for(result, 0, true);
}

} // namespace

// Checks every step first, then reads the second pictures, and only then starts the batch, so a
// mistake in the last step is reported before any input is opened.
int command_chain(const FileArgs &files, const std::vector<std::vector<std::string>> &words) {
    static const std::set<std::string> step_commands = {"resize",  "crop",  "rotate", "adjust",
                                                        "sharpen", "blur",  "effect", "convert",
                                                        "remap",   "insert"};
    if (words.empty())
        throw UsageError("chain: give the steps, each after --: tivra chain IN OUT -- resize "
                         "--scale 50 -- sharpen");
    std::vector<ChainStep> steps;
    for (size_t i = 0; i < words.size(); ++i) {
        Values values = parse_step(words[i], i + 1);
        const std::string command = values.command;
        const std::string where = "chain: step " + std::to_string(i + 1) + ": " + command;
        if (step_commands.count(command) == 0)
            throw UsageError(where + " is not a step; the steps are resize, crop, rotate, adjust, "
                                     "sharpen, blur, effect, convert, remap and insert");
        if (command == "resize" && values.scale <= 0 && values.ResizeArgs::width <= 0 &&
            values.ResizeArgs::height <= 0)
            throw UsageError(where + ": give --width, --height (pixels) or --scale (percent)");
        // Degrees below 0 mean that no angle was given.
        if (command == "rotate" && !values.quarter && values.degrees < 0)
            throw UsageError(where + ": give --quarter or --degrees N (0 to 89)");
        if (command == "effect" && effect_from_text(values.name) < 0)
            throw UsageError(where + ": no effect named " + values.name +
                             "; see tivra effect --help for the names");
        if (command == "convert" && convert_code(values) < 0)
            throw UsageError(where + ": give one of --grey, --mono, --dither, --quantise, "
                                     "--rgb24, --invert, --flip, --swap-rb, --blank");
        steps.push_back({command, std::move(values), nullptr});
    }
    // Second pictures are read once all steps are known to be well formed.
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].command == "remap" || steps[i].command == "insert")
            steps[i].second = read_chain_second(
                "chain: step " + std::to_string(i + 1) + ": " + steps[i].command, steps[i].values);
    // The operation takes every depth, because the depth can change from step to step; each step
    // widens for itself in run_chain_step. The lambda's copy of the steps shares the second
    // pictures and does not duplicate them.
    Operation op = any_depth(
        [steps](const char *in, const char *out, PicRecord *pic, const InputInfo &) -> std::string {
            if (const PicResult read = read_bmp_record(in, pic); !read.ok()) {
                release_record(pic);
                return reason_for(read, errno, false);
            }
            std::string failure;
            // The first failing step ends the chain, and nothing is written for that file.
            for (const ChainStep &step : steps) {
                failure = run_chain_step(step, pic);
                if (!failure.empty()) break;
            }
            // Written once, after the last step, so pictures between steps exist only in memory.
            if (failure.empty())
                if (const PicResult written = write_bmp_record(out, pic); !written.ok())
                    failure = reason_for(written, errno, false);
            // Releases the record on success and on failure alike, after the last use of its
            // pixels.
            release_record(pic);
            return failure;
        });
    return run_file_to_file(files, op);
}

} // namespace tool
