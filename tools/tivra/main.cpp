// tivra: every operation of the tivra1 library from a shell.
#include "commands.h"
#include "errors.h"
#include "names.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>

using namespace tool;

namespace {

// `IN OUT` or `-o DIR IN...`, with -j, --quiet and --verbose.
void add_file_options(CLI::App *sub, FileArgs *args) {
    sub->add_option("files", args->files,
                    "IN OUT, or the inputs when -o DIR is given; - is standard input or output")
        ->required()
        ->default_str("")
        ->type_name("FILE");
    sub->add_option("-o,--output-dir", args->out_dir,
                    "write each output into DIR under its input's name (batch mode)")
        ->type_name("DIR");
    sub->add_option("-j,--jobs", args->threads, "files processed at once (0: one per processor)")
        ->check(CLI::Range(0u, 1024u))
        ->default_val(0u);
    sub->add_flag("-q,--quiet", args->quiet, "no progress bar");
    sub->add_flag("-v,--verbose", args->verbose, "print one line per file written");
}

std::string effect_footer() {
    std::string text = "Effects (NAME or number):\n";
    for (const EffectName &e : effect_names) {
        char line[128];
        std::snprintf(line, sizeof line, "  %2d  %-20s %s\n", e.number, e.name, e.what);
        text += line;
    }
    text += "Effects change 24-bit pictures only.";
    return text;
}

std::string process_footer() {
    std::string text = "Operation codes (raw bmprocess):\n";
    for (size_t i = 0; i < operation_code_count; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-10s %s\n", operation_codes[i].codes,
                      operation_codes[i].what);
        text += line;
    }
    text += "Also accepted in the order IN OUT CODE.";
    return text;
}

const char *batch_footer =
    "Outputs are written whole or not at all; a failing file is reported on one line and the\n"
    "others go on. Exit status: 0 all files done, 1 some failed, 2 bad command line.";

} // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "tivra: inspect, convert and process Windows Bitmap files with the tivra1 library.",
        "tivra"};
    app.option_defaults()->always_capture_default();
    app.require_subcommand(1);
    app.set_version_flag("--version", version_text);
    app.footer("Run `tivra COMMAND --help` for a command's options.\n"
               "Environment: TIVRA_MAX_PIXEL_BYTES caps the pixel buffer a read may allocate.");

    std::function<int()> run;

    // info
    std::vector<std::string> info_files;
    bool info_json = false, info_headers = false;
    CLI::App *info =
        app.add_subcommand("info", "identify files; size, depth, colours, description, variant");
    info->add_option("files", info_files, "files to look at")
        ->required()
        ->default_str("")
        ->type_name("FILE");
    info->add_flag("--json", info_json, "one JSON array for scripts");
    info->add_flag("--headers", info_headers,
                   "read only the BMP headers (checkbmp), not the pixels");
    info->callback(
        [&] { run = [&] { return command_info(info_files, info_json, info_headers); }; });

    // formats
    bool formats_json = false;
    CLI::App *formats =
        app.add_subcommand("formats", "the format catalogue and the 25 save formats");
    formats->add_flag("--json", formats_json, "as JSON");
    formats->callback([&] { run = [&] { return command_formats(formats_json); }; });

    // copy
    FileArgs copy_files;
    CopyArgs copy_args;
    CLI::App *copy = app.add_subcommand("copy", "read a picture and write it as BMP");
    add_file_options(copy, &copy_files);
    copy->add_flag("--grey", copy_args.grey, "make 24-bit pictures 8-bit grey (anytogrey)");
    copy->add_flag("--dither", copy_args.dither,
                   "dither 24-bit pictures to the fixed palette (anyto256)");
    copy->add_flag("--alpha", copy_args.alpha, "read through the alpha entry point (anytoalpha)");
    copy->footer(batch_footer);
    copy->callback([&] { run = [&] { return command_copy(copy_files, copy_args); }; });

    // convert
    FileArgs convert_files;
    ConvertArgs convert_args;
    CLI::App *convert =
        app.add_subcommand("convert", "change depth or palette (one conversion per run)");
    add_file_options(convert, &convert_files);
    convert->add_flag("--grey", convert_args.grey, "8-bit grey (from 4, 8 or 24 bits)");
    convert->add_flag("--mono", convert_args.mono, "1 bit: grey, then ordered dither");
    convert->add_flag("--dither", convert_args.dither, "24 bits to the fixed 225-colour palette");
    convert->add_flag("--quantise", convert_args.quantise, "adaptive 256-colour palette");
    convert->add_flag("--rgb24", convert_args.rgb24, "expand a 4- or 8-bit picture to 24 bits");
    convert->add_flag("--invert", convert_args.invert, "invert a 1-bit picture");
    convert->add_flag("--flip", convert_args.flip, "turn upside down (row order reversed)");
    convert->add_flag("--swap-rb", convert_args.swap_rb,
                      "swap the red and blue channels (24 bits)");
    convert->add_flag("--blank", convert_args.blank, "blank white grey picture of the same size");
    convert->footer(batch_footer);
    convert->callback([&] { run = [&] { return command_convert(convert_files, convert_args); }; });

    // save
    FileArgs save_files;
    std::string save_format = "bmp";
    CLI::App *save =
        app.add_subcommand("save", "write in a save format (the name gets its extension)");
    add_file_options(save, &save_files);
    save->add_option("-f,--format", save_format,
                     "save format NAME or CODE 1..25 (see tivra formats)");
    save->footer(batch_footer);
    save->callback([&] { run = [&] { return command_save(save_files, save_format); }; });

    // resize
    FileArgs resize_files;
    ResizeArgs resize_args;
    CLI::App *resize = app.add_subcommand("resize", "scale to a new size");
    add_file_options(resize, &resize_files);
    resize->add_option("-W,--width", resize_args.width, "new width (0: keep the proportions)")
        ->check(CLI::Range(0, 1 << 20));
    resize->add_option("-H,--height", resize_args.height, "new height (0: keep the proportions)")
        ->check(CLI::Range(0, 1 << 20));
    resize->add_option("-s,--scale", resize_args.scale, "scale both sides by PERCENT (0: off)")
        ->check(CLI::Range(0.0, 10000.0));
    resize->footer(batch_footer);
    resize->callback([&] { run = [&] { return command_resize(resize_files, resize_args); }; });

    // crop
    FileArgs crop_files;
    CropArgs crop_args;
    CLI::App *crop = app.add_subcommand("crop", "keep a rectangle");
    add_file_options(crop, &crop_files);
    crop->add_option("-x,--x", crop_args.x, "left column")->check(CLI::NonNegativeNumber);
    crop->add_option("-y,--y", crop_args.y, "top row")->check(CLI::NonNegativeNumber);
    crop->add_option("-W,--width", crop_args.width, "width (0: to the right edge)")
        ->check(CLI::NonNegativeNumber);
    crop->add_option("-H,--height", crop_args.height, "height (0: to the bottom edge)")
        ->check(CLI::NonNegativeNumber);
    crop->footer(batch_footer);
    crop->callback([&] { run = [&] { return command_crop(crop_files, crop_args); }; });

    // rotate
    FileArgs rotate_files;
    RotateArgs rotate_args;
    CLI::App *rotate =
        app.add_subcommand("rotate", "quarter turn clockwise, or tilt by 0..89 degrees");
    add_file_options(rotate, &rotate_files);
    rotate->add_flag("--quarter", rotate_args.quarter, "a quarter turn clockwise");
    rotate
        ->add_option("-d,--degrees", rotate_args.degrees,
                     "tilt counter-clockwise by shearing; the canvas grows (-1: off)")
        ->check(CLI::Range(-1, 89));
    rotate->footer(batch_footer);
    rotate->callback([&] { run = [&] { return command_rotate(rotate_files, rotate_args); }; });

    // adjust
    FileArgs adjust_files;
    AdjustArgs adjust_args;
    CLI::App *adjust =
        app.add_subcommand("adjust", "brightness per channel and contrast, in percent");
    add_file_options(adjust, &adjust_files);
    adjust->add_option("-r,--red", adjust_args.red, "red change, percent")
        ->check(CLI::Range(-1000, 1000));
    adjust->add_option("-g,--green", adjust_args.green, "green change, percent")
        ->check(CLI::Range(-1000, 1000));
    adjust->add_option("-b,--blue", adjust_args.blue, "blue change, percent")
        ->check(CLI::Range(-1000, 1000));
    adjust->add_option("-a,--brightness", adjust_args.brightness, "change of all three, percent")
        ->check(CLI::Range(-1000, 1000));
    adjust->add_option("-c,--contrast", adjust_args.contrast, "contrast change, percent")
        ->check(CLI::Range(-1000, 1000));
    adjust->footer(batch_footer);
    adjust->callback([&] { run = [&] { return command_adjust(adjust_files, adjust_args); }; });

    // sharpen and blur
    FileArgs sharpen_files;
    double sharpen_amount = 2.5;
    CLI::App *sharpen = app.add_subcommand("sharpen", "unsharp mask");
    add_file_options(sharpen, &sharpen_files);
    sharpen->add_option("-a,--amount", sharpen_amount, "strength, up to 9")
        ->check(CLI::Range(0.1, 9.0));
    sharpen->footer(batch_footer);
    sharpen->callback(
        [&] { run = [&] { return command_sharpen(sharpen_files, sharpen_amount); }; });

    FileArgs blur_files;
    double blur_amount = 2.5;
    CLI::App *blur = app.add_subcommand("blur", "soften with four diagonal samples");
    add_file_options(blur, &blur_files);
    blur->add_option("-a,--amount", blur_amount, "strength, up to 9")->check(CLI::Range(0.1, 9.0));
    blur->footer(batch_footer);
    blur->callback([&] { run = [&] { return command_sharpen(blur_files, -blur_amount); }; });

    // effect
    FileArgs effect_files;
    std::string effect_name;
    CLI::App *effect = app.add_subcommand("effect", "one of 24 named effects");
    effect->add_option("effect", effect_name, "effect NAME or number 0..23")
        ->required()
        ->type_name("NAME|N");
    add_file_options(effect, &effect_files);
    effect->footer(effect_footer() + "\n" + batch_footer);
    effect->callback([&] { run = [&] { return command_effect(effect_files, effect_name); }; });

    // remap, insert, merge
    FileArgs remap_files;
    OverlayArgs remap_args;
    CLI::App *remap =
        app.add_subcommand("remap", "map onto the palette of another BMP (8-bit result)");
    add_file_options(remap, &remap_files);
    remap->add_option("-p,--palette", remap_args.second, "BMP whose palette is used")
        ->required()
        ->type_name("FILE");
    remap->footer(batch_footer);
    remap->callback([&] { run = [&] { return command_remap(remap_files, remap_args); }; });

    FileArgs insert_files;
    OverlayArgs insert_args;
    CLI::App *insert =
        app.add_subcommand("insert", "draw a second BMP at a position (black is transparent)");
    add_file_options(insert, &insert_files);
    insert->add_option("--overlay", insert_args.second, "BMP drawn over the input")
        ->required()
        ->type_name("FILE");
    insert->add_option("-x,--x", insert_args.x, "left column of the overlay (may be negative)");
    insert->add_option("-y,--y", insert_args.y, "top row of the overlay (may be negative)");
    insert->footer(batch_footer);
    insert->callback([&] { run = [&] { return command_insert(insert_files, insert_args); }; });

    FileArgs merge_files;
    OverlayArgs merge_args;
    CLI::App *merge = app.add_subcommand(
        "merge", "draw a second BMP, scaled to fit, over the input (black is transparent)");
    add_file_options(merge, &merge_files);
    merge->add_option("--with", merge_args.second, "BMP drawn over the input")
        ->required()
        ->type_name("FILE");
    merge->footer(batch_footer);
    merge->callback([&] { run = [&] { return command_merge(merge_files, merge_args); }; });

    // process
    FileArgs process_files;
    std::string process_code;
    CLI::App *process = app.add_subcommand("process", "apply a raw bmprocess operation code");
    process->add_option("code", process_code, "operation code")->required()->type_name("CODE");
    add_file_options(process, &process_files);
    process->footer(process_footer() + "\n" + batch_footer);
    process->callback([&] { run = [&] { return command_process(process_files, process_code); }; });

    // dib
    FileArgs dib_files;
    bool dib_file_image = false;
    CLI::App *dib =
        app.add_subcommand("dib", "write the packed DIB block the library hands to Windows");
    add_file_options(dib, &dib_files);
    dib->add_flag("--file-image", dib_file_image,
                  "write the BMP file image of LoadAsBitmap instead");
    dib->footer(batch_footer);
    dib->callback([&] { run = [&] { return command_dib(dib_files, dib_file_image); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e);
        return code == 0 ? exit_ok : exit_usage;
    }
    try {
        return run ? run() : exit_usage;
    } catch (const UsageError &e) {
        report_error(e.what());
        return exit_usage;
    } catch (const std::exception &e) {
        report_error(e.what());
        return exit_failed;
    }
}
