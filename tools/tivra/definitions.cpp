// Every subcommand and option of tivra, defined once: `--help`, `tivra help`
// and any generated manual page read them from the command-line tree built here.
#include "definitions.h"

#include "commands.h"
#include "errors.h"
#include "lookup.h"
#include "usage.h"

#include <memory>

namespace tool {

namespace {

const char *batch_footer =
    "Outputs are written whole or not at all; a failing file is reported on one line and the\n"
    "others go on. A picture of a depth the operation does not take is widened to 24 bits first.\n"
    "Exit status: 0 all files done, 1 some failed, 2 bad command line.";

// The options of a command that writes pictures: `IN OUT` or `-o DIR IN...`,
// with -j, --quiet, --verbose and --allow-short.
void add_file_options(CLI::App *sub, FileArgs *args, const std::string &footer) {
    args->command = sub->get_name();
    sub->add_option("files", args->files,
                    "IN OUT, or the inputs when -o DIR is given; - is standard input or output")
        ->required()
        ->type_name("FILE");
    sub->add_option("-o,--output-dir", args->out_dir,
                    "write each output into DIR under its input's name (made when missing)")
        ->type_name("DIR");
    sub->add_option("-j,--jobs", args->threads,
                    "threads in all, shared by the files worked on at once (0: one per processor)")
        ->check(within(0, 1024, "0 to 1024 files at once"));
    sub->add_flag("-q,--quiet", args->quiet, "no progress bar");
    sub->add_flag("-v,--verbose", args->verbose, "print one line per file written");
    sub->add_flag("--allow-short", args->allow_short,
                  "write a file that ends before its pixel data does, the missing rows black");
    sub->footer(footer);
}

CLI::App *add_file_command(CLI::App &app, const char *name, const char *what, FileArgs *args,
                           const std::string &footer = batch_footer) {
    CLI::App *sub = app.add_subcommand(name, what);
    add_file_options(sub, args, footer);
    return sub;
}

void define_info(CLI::App &app, Run *run) {
    struct Args {
        std::vector<std::string> files;
        bool json = false, headers = false;
    };
    auto a = std::make_shared<Args>();
    CLI::App *sub =
        app.add_subcommand("info", "identify files; size, depths, colours, headers, missing rows");
    sub->add_option("files", a->files, "files to look at")->required()->type_name("FILE");
    sub->add_flag("--json", a->json, "one JSON array for scripts (keys: tivra help info)");
    sub->add_flag("--headers", a->headers, "read only the BMP headers, not the pixels");
    sub->footer(info_footer());
    sub->callback([a, run] { *run = [a] { return command_info(a->files, a->json, a->headers); }; });
}

void define_formats(CLI::App &app, Run *run) {
    auto json = std::make_shared<bool>(false);
    CLI::App *sub = app.add_subcommand("formats", "the format catalogue and the save formats");
    sub->add_flag("--json", *json, "as JSON");
    sub->callback([json, run] { *run = [json] { return command_formats(*json); }; });
}

void define_copy(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<CopyArgs>();
    CLI::App *sub =
        add_file_command(app, "copy", "read a picture and write it as BMP", files.get());
    auto *grey = sub->add_flag("--grey", a->grey, "make 24-bit pictures 8-bit grey (anytogrey)");
    auto *dither = sub->add_flag("--dither", a->dither,
                                 "dither 24-bit pictures to the fixed palette (anyto256)");
    auto *alpha =
        sub->add_flag("--alpha", a->alpha, "read through the alpha entry point (anytoalpha)");
    exclude_each_other({grey, dither, alpha});
    sub->callback([=] { *run = [=] { return command_copy(*files, *a); }; });
}

void define_convert(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<ConvertArgs>();
    CLI::App *sub = add_file_command(
        app, "convert", "change depth or palette (one conversion per run)", files.get());
    exclude_each_other({
        sub->add_flag("--grey", a->grey, "8-bit grey"),
        sub->add_flag("--mono", a->mono, "1 bit: grey, then ordered dither"),
        sub->add_flag("--dither", a->dither, "the fixed 225-colour palette, ordered dither"),
        sub->add_flag("--quantise", a->quantise, "adaptive 256-colour palette"),
        sub->add_flag("--rgb24", a->rgb24, "expand to 24 bits"),
        sub->add_flag("--invert", a->invert, "invert a 1-bit picture"),
        sub->add_flag("--flip", a->flip, "turn upside down (row order reversed)"),
        sub->add_flag("--swap-rb", a->swap_rb, "swap the red and blue channels"),
        sub->add_flag("--blank", a->blank, "blank white grey picture of the same size"),
    });
    sub->callback([=] { *run = [=] { return command_convert(*files, *a); }; });
}

void define_save(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto format = std::make_shared<std::string>("bmp");
    CLI::App *sub = add_file_command(
        app, "save", "write in a save format (the name gets its extension; printed)", files.get());
    sub->add_option("-f,--format", *format, "save format NAME or CODE (see tivra formats)")
        ->type_name("NAME|CODE");
    sub->callback([=] { *run = [=] { return command_save(*files, *format); }; });
}

void define_resize(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<ResizeArgs>();
    CLI::App *sub = add_file_command(app, "resize", "scale to a new size", files.get());
    auto *width =
        sub->add_option("-W,--width", a->width, "new width in pixels (0: keep the proportions)")
            ->check(within(0, 1 << 20, "0 to 1048576 pixels"));
    auto *height =
        sub->add_option("-H,--height", a->height, "new height in pixels (0: keep the proportions)")
            ->check(within(0, 1 << 20, "0 to 1048576 pixels"));
    auto *scale = sub->add_option("-s,--scale", a->scale, "scale both sides to PERCENT")
                      ->type_name("PERCENT")
                      ->check(within_above(0.0, 10000.0, "a percentage above 0, up to 10000"));
    scale->excludes(width)->excludes(height);
    sub->callback([=] {
        if (a->scale <= 0 && a->width <= 0 && a->height <= 0)
            throw UsageError("resize: give --width, --height (pixels) or --scale (percent)");
        *run = [=] { return command_resize(*files, *a); };
    });
}

void define_crop(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<CropArgs>();
    CLI::App *sub = add_file_command(app, "crop", "keep a rectangle", files.get());
    sub->add_option("-x,--x", a->x, "left column")->check(at_least(0, "a column from 0"));
    sub->add_option("-y,--y", a->y, "top row")->check(at_least(0, "a row from 0"));
    sub->add_option("-W,--width", a->width, "width in pixels (0: to the right edge)")
        ->check(at_least(0, "a width from 0 (0: to the right edge)"));
    sub->add_option("-H,--height", a->height, "height in pixels (0: to the bottom edge)")
        ->check(at_least(0, "a height from 0 (0: to the bottom edge)"));
    sub->callback([=] { *run = [=] { return command_crop(*files, *a); }; });
}

void define_rotate(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<RotateArgs>();
    CLI::App *sub = add_file_command(
        app, "rotate", "quarter turn clockwise, or tilt by 0..89 degrees", files.get());
    auto *quarter = sub->add_flag("--quarter", a->quarter, "a quarter turn clockwise");
    auto *degrees = sub->add_option("-d,--degrees", a->degrees,
                                    "tilt counter-clockwise by shearing; the canvas grows")
                        ->check(within(0, 89, "0 to 89 degrees"));
    exclude_each_other({quarter, degrees});
    sub->callback([=] {
        if (!a->quarter && a->degrees < 0)
            throw UsageError("rotate: give --quarter or --degrees N (0 to 89)");
        *run = [=] { return command_rotate(*files, *a); };
    });
}

void define_adjust(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<AdjustArgs>();
    CLI::App *sub = add_file_command(
        app, "adjust", "brightness per channel and contrast, in percent", files.get());
    const struct {
        const char *flags;
        int AdjustArgs::*value;
        const char *what;
    } options[] = {
        {"-r,--red", &AdjustArgs::red, "red change, percent"},
        {"-g,--green", &AdjustArgs::green, "green change, percent"},
        {"-b,--blue", &AdjustArgs::blue, "blue change, percent"},
        {"-a,--brightness", &AdjustArgs::brightness, "change of all three, percent"},
        {"-c,--contrast", &AdjustArgs::contrast, "contrast change, percent"},
    };
    for (const auto &o : options)
        sub->add_option(o.flags, (*a).*o.value, o.what)
            ->check(within(-1000, 1000, "-1000 to 1000 percent"));
    sub->callback([=] { *run = [=] { return command_adjust(*files, *a); }; });
}

// sharpen and blur: the same filter, blur with a negative amount.
void define_filter(CLI::App &app, Run *run, const char *name, const char *what, double sign) {
    auto files = std::make_shared<FileArgs>();
    auto amount = std::make_shared<double>(2.5);
    CLI::App *sub = add_file_command(app, name, what, files.get());
    sub->add_option("-a,--amount", *amount, "strength, 0.1 to 9 (2.5 when not given)")
        ->check(within(0.1, 9.0, "0.1 to 9"));
    sub->callback([=] { *run = [=] { return command_sharpen(*files, sign * *amount); }; });
}

void define_sharpen(CLI::App &app, Run *run) {
    define_filter(app, run, "sharpen", "unsharp mask", 1.0);
}

void define_blur(CLI::App &app, Run *run) {
    define_filter(app, run, "blur", "soften with four diagonal samples", -1.0);
}

void define_effect(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto name = std::make_shared<std::string>();
    CLI::App *sub =
        app.add_subcommand("effect", "one of " + std::to_string(effect_count) + " named effects");
    // The effect comes before the files: `tivra effect sepia IN OUT`.
    sub->add_option("effect", *name, "effect NAME or number")->required()->type_name("NAME|N");
    add_file_options(sub, files.get(),
                     "Effects (NAME or number):\n" + effect_list() + batch_footer);
    sub->callback([=] { *run = [=] { return command_effect(*files, *name); }; });
}

// remap, insert and merge: a second BMP given by an option.
void define_remap(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<OverlayArgs>();
    CLI::App *sub = add_file_command(
        app, "remap", "map onto the palette of another BMP (8-bit result)", files.get());
    sub->add_option("-p,--palette", a->second, "BMP whose palette is used")
        ->required()
        ->type_name("FILE");
    sub->callback([=] { *run = [=] { return command_remap(*files, *a); }; });
}

void define_insert(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<OverlayArgs>();
    CLI::App *sub = add_file_command(
        app, "insert", "draw a second BMP at a position (black is transparent)", files.get());
    sub->add_option("--overlay", a->second, "BMP drawn over the input")
        ->required()
        ->type_name("FILE");
    sub->add_option("-x,--x", a->x, "left column of the overlay (may be negative)");
    sub->add_option("-y,--y", a->y, "top row of the overlay (may be negative)");
    sub->callback([=] { *run = [=] { return command_insert(*files, *a); }; });
}

void define_merge(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto a = std::make_shared<OverlayArgs>();
    CLI::App *sub = add_file_command(
        app, "merge", "draw a second BMP, scaled to fit, over the input (black is transparent)",
        files.get());
    sub->add_option("--with", a->second, "BMP drawn over the input")->required()->type_name("FILE");
    sub->callback([=] { *run = [=] { return command_merge(*files, *a); }; });
}

void define_process(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto code = std::make_shared<std::string>();
    CLI::App *sub =
        app.add_subcommand("process", "apply a raw bmprocess operation code (no widening)");
    sub->add_option("code", *code, "operation code")->required()->type_name("CODE");
    add_file_options(sub, files.get(),
                     "Operation codes (raw bmprocess: a picture of a depth the code does not\n"
                     "take is refused, never widened):\n" +
                         operation_code_list() + "Also accepted in the order IN OUT CODE.\n" +
                         batch_footer);
    sub->callback([=] { *run = [=] { return command_process(*files, *code); }; });
}

void define_dib(CLI::App &app, Run *run) {
    auto files = std::make_shared<FileArgs>();
    auto file_image = std::make_shared<bool>(false);
    CLI::App *sub = add_file_command(
        app, "dib", "write the packed DIB block the library hands to Windows", files.get());
    sub->add_flag("--file-image", *file_image, "write the BMP file image of LoadAsBitmap instead");
    sub->callback([=] { *run = [=] { return command_dib(*files, *file_image); }; });
}

// Every subcommand, in the order `tivra --help` lists them.
struct Definition {
    const char *name;
    void (*define)(CLI::App &, Run *);
};
constexpr Definition definitions[] = {
    {"info", define_info},       {"formats", define_formats}, {"copy", define_copy},
    {"convert", define_convert}, {"save", define_save},       {"resize", define_resize},
    {"crop", define_crop},       {"rotate", define_rotate},   {"adjust", define_adjust},
    {"sharpen", define_sharpen}, {"blur", define_blur},       {"effect", define_effect},
    {"remap", define_remap},     {"insert", define_insert},   {"merge", define_merge},
    {"process", define_process}, {"dib", define_dib},
};

} // namespace

std::unique_ptr<CLI::App> make_app(Run *run, const char *only) {
    auto app = std::make_unique<CLI::App>(
        "tivra: inspect, convert and process Windows Bitmap files with the tivra1 library.",
        "tivra");
    app->option_defaults()->always_capture_default();
    app->set_version_flag("--version", version_text);
    app->footer(
        "Run `tivra help COMMAND` for a command's options.\n"
        "Environment: TIVRA_MAX_PIXEL_BYTES caps the pixel bytes each file's work may hold\n"
        "and write (bytes, or with K, M or G).");
    const std::string chosen = only != nullptr ? only : "";
    bool known = false;
    for (const Definition &d : definitions)
        known = known || chosen == d.name;
    for (const Definition &d : definitions)
        if (!known || chosen == d.name) d.define(*app, run);
    return app;
}

} // namespace tool
