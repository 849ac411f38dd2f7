// Every subcommand and option of tivra, defined once: the command-line parser
// (help, `tivra help`, errors) is built from these tables.
#include "commands.h"
#include "errors.h"
#include "lookup.h"
#include "options.h"

namespace tool {

namespace {

// Has no newline at its end, so the other footers put their own newline-ended text first and
// append this last. It gives the exit codes for commands that write files; info_footer words its
// own instead.
const char *batch_footer =
    "Outputs are written whole or not at all; a failing file is reported on one line and the\n"
    "others go on. A picture of a depth the operation does not take is widened to 24 bits first.\n"
    "Exit status: 0 all files done, 1 some failed, 2 bad command line.";

// What `info --json` and the text form show, for the command's help.
std::string info_footer() {
    // Scripts rely on these key names, so a key renamed or added where command_info writes its
    // JSON has to be changed here too.
    return "Each file gives one line, or with --json one object of these keys (a key is\n"
           "left out when it does not apply; the set stays stable):\n"
           "  file, error, format, format_name, readable, width, height, top_down,\n"
           "  stored_bits, bits, colours, compression, compression_name, header_size,\n"
           "  header_kind, masks, data_offset, file_size, missing_rows, description,\n"
           "  variant, variant_name\n"
           "bits is the depth after reading (--headers: what a read would give); missing_rows\n"
           "counts rows the file ends before (-1: compressed data the reader does not decode).\n"
           "Exit status: 0 every file looked at, 1 some could not be opened or read.";
}

// CommandDef takes its footer as a function rather than as text, so the plain constant needs this
// wrapper. Functions let effect_footer and process_footer build their lists when called, while the
// commands table itself stays constexpr.
std::string batch_footer_text() { return batch_footer; }

// No newline is put between the list and batch_footer, so effect_list() has to end its own last
// line.
std::string effect_footer() { return "Effects (NAME or number):\n" + effect_list() + batch_footer; }

std::string process_footer() {
    return "Operation codes (raw bmprocess: a picture of a depth the code does not\n"
           "take is refused, never widened):\n" +
           operation_code_list() + "Also accepted in the order IN OUT CODE.\n" + batch_footer;
}

// The number comes from effect_count, so the help stays right when effects are added. Joining it
// into text happens at run time, which is why the effect row sets describe and leaves what null.
std::string effect_description() {
    return "one of " + std::to_string(effect_count) + " named effects";
}

// Each row ties a spelling to a member pointer into FileArgs, so the parsed value lands in the
// field the commands read. A name without a dash is a positional argument. Defaults are not
// repeated here: they are the initialisers in FileArgs, such as 0 threads.
constexpr OptionDef file_options[] = {
    {.names = "files",
     .field = &FileArgs::files,
     .help = "IN OUT, or the inputs when -o DIR is given; - is standard input or output",
     .type_name = "FILE",
     .required = true},
    {.names = "-o,--output-dir",
     .field = &FileArgs::out_dir,
     .help = "write each output into DIR under its input's name (made when missing)",
     .type_name = "DIR"},
    {.names = "-j,--jobs",
     .field = &FileArgs::threads,
     .help = "threads in all, shared by the files worked on at once (0: one per processor)",
     .range = {0, 1024, false, "0 to 1024 files at once"}},
    {.names = "-q,--quiet", .field = &FileArgs::quiet, .help = "no progress bar"},
    {.names = "-v,--verbose",
     .field = &FileArgs::verbose,
     .help = "print one line per file written"},
    {.names = "--allow-short",
     .field = &FileArgs::allow_short,
     .help = "write a file that ends before its pixel data does, the missing rows black"},
};

// The info row has takes_files false, so it lists its own inputs here instead of using
// file_options, whose help speaks of outputs. It fills the same FileArgs::files, but no output
// folder, thread count or other batch option.
constexpr OptionDef info_options[] = {
    {.names = "files",
     .field = &FileArgs::files,
     .help = "files to look at",
     .type_name = "FILE",
     .required = true},
    {.names = "--json",
     .field = &MoreArgs::json,
     .help = "one JSON array for scripts (keys: tivra help info)"},
    {.names = "--headers",
     .field = &MoreArgs::headers,
     .help = "read only the BMP headers, not the pixels"},
};

constexpr OptionDef formats_options[] = {
    {.names = "--json", .field = &MoreArgs::json, .help = "as JSON"},
};

// Options that share a bit in excludes cannot be given together. All three carry bit 1, so at most
// one CopyArgs flag is set; with none, command_copy gets them all false.
constexpr OptionDef copy_options[] = {
    {.names = "--grey",
     .field = &CopyArgs::grey,
     .help = "make 24-bit pictures 8-bit grey (anytogrey)",
     .excludes = 1},
    {.names = "--dither",
     .field = &CopyArgs::dither,
     .help = "dither 24-bit pictures to the fixed palette (anyto256)",
     .excludes = 1},
    {.names = "--alpha",
     .field = &CopyArgs::alpha,
     .help = "read through the alpha entry point (anytoalpha)",
     .excludes = 1},
};

// Every row carries bit 1, which gives the one conversion per run that the command's help
// promises. A new conversion needs the same bit, or it could be combined with the others. No row
// is required and run_convert does not check, so the case of no flag is left to command_convert.
constexpr OptionDef convert_options[] = {
    {.names = "--grey", .field = &ConvertArgs::grey, .help = "8-bit grey", .excludes = 1},
    {.names = "--mono",
     .field = &ConvertArgs::mono,
     .help = "1 bit: grey, then ordered dither",
     .excludes = 1},
    {.names = "--dither",
     .field = &ConvertArgs::dither,
     .help = "the fixed 225-colour palette, ordered dither",
     .excludes = 1},
    {.names = "--quantise",
     .field = &ConvertArgs::quantise,
     .help = "adaptive 256-colour palette",
     .excludes = 1},
    {.names = "--rgb24", .field = &ConvertArgs::rgb24, .help = "expand to 24 bits", .excludes = 1},
    {.names = "--invert",
     .field = &ConvertArgs::invert,
     .help = "invert a 1-bit picture",
     .excludes = 1},
    {.names = "--flip",
     .field = &ConvertArgs::flip,
     .help = "turn upside down (row order reversed)",
     .excludes = 1},
    {.names = "--swap-rb",
     .field = &ConvertArgs::swap_rb,
     .help = "swap the red and blue channels",
     .excludes = 1},
    {.names = "--blank",
     .field = &ConvertArgs::blank,
     .help = "blank white grey picture of the same size",
     .excludes = 1},
};

// The format is not marked required, and run_save hands the field on unchecked, so command_save
// has to deal with the value MoreArgs starts with.
constexpr OptionDef save_options[] = {
    {.names = "-f,--format",
     .field = &MoreArgs::format,
     .help = "save format NAME or CODE (see tivra formats)",
     .type_name = "NAME|CODE"},
};

// --scale with either side: bits 1 and 2; the sides go together.
constexpr OptionDef resize_options[] = {
    {.names = "-W,--width",
     .field = &ResizeArgs::width,
     .help = "new width in pixels (0: keep the proportions)",
     .range = {0, 1 << 20, false, "0 to 1048576 pixels"},
     .excludes = 1},
    {.names = "-H,--height",
     .field = &ResizeArgs::height,
     .help = "new height in pixels (0: keep the proportions)",
     .range = {0, 1 << 20, false, "0 to 1048576 pixels"},
     .excludes = 2},
    {.names = "-s,--scale",
     .field = &ResizeArgs::scale,
     .help = "scale both sides to PERCENT",
     .type_name = "PERCENT",
     .range = {0.0, 10000.0, true, "a percentage above 0, up to 10000"},
     .excludes = 1 | 2},
};

// The largest value of a 32-bit int, the type of the CropArgs fields. Range bounds are floating
// point because --scale needs them so, and a double holds this number exactly.
constexpr double int_max = 2147483647.0;

// No row excludes another, and each default of 0 has a meaning, so run_crop needs no check. For
// example, -x 10 -y 20 alone keeps everything from column 10 and row 20 to the right and bottom
// edges.
constexpr OptionDef crop_options[] = {
    {.names = "-x,--x",
     .field = &CropArgs::x,
     .help = "left column",
     .range = {0, int_max, false, "a column from 0"}},
    {.names = "-y,--y",
     .field = &CropArgs::y,
     .help = "top row",
     .range = {0, int_max, false, "a row from 0"}},
    {.names = "-W,--width",
     .field = &CropArgs::width,
     .help = "width in pixels (0: to the right edge)",
     .range = {0, int_max, false, "a width from 0 (0: to the right edge)"}},
    {.names = "-H,--height",
     .field = &CropArgs::height,
     .help = "height in pixels (0: to the bottom edge)",
     .range = {0, int_max, false, "a height from 0 (0: to the bottom edge)"}},
};

// The range starts at 0 while RotateArgs::degrees starts at -1, so run_rotate can tell an explicit
// -d 0 from an option that was not given. Letting the range go below 0 would break that test. The
// shared bit 1 keeps a quarter turn and a tilt apart.
constexpr OptionDef rotate_options[] = {
    {.names = "--quarter",
     .field = &RotateArgs::quarter,
     .help = "a quarter turn clockwise",
     .excludes = 1},
    {.names = "-d,--degrees",
     .field = &RotateArgs::degrees,
     .help = "tilt counter-clockwise by shearing; the canvas grows",
     .range = {0, 89, false, "a whole number of degrees, 0 to 89"},
     .excludes = 1},
};

// Shared by all five rows below, so their bounds and error text stay the same. It has to be
// constexpr because the table that copies it is.
constexpr Range percent_change = {-1000, 1000, false, "-1000 to 1000 percent"};
// The fields start at 0, which means no change, and no row excludes another. A channel change and
// --brightness can therefore be given in one run.
constexpr OptionDef adjust_options[] = {
    {.names = "-r,--red",
     .field = &AdjustArgs::red,
     .help = "red change, percent",
     .range = percent_change},
    {.names = "-g,--green",
     .field = &AdjustArgs::green,
     .help = "green change, percent",
     .range = percent_change},
    {.names = "-b,--blue",
     .field = &AdjustArgs::blue,
     .help = "blue change, percent",
     .range = percent_change},
    {.names = "-a,--brightness",
     .field = &AdjustArgs::brightness,
     .help = "change of all three, percent",
     .range = percent_change},
    {.names = "-c,--contrast",
     .field = &AdjustArgs::contrast,
     .help = "contrast change, percent",
     .range = percent_change},
};

// sharpen and blur: the same filter, blur with a negative amount.
constexpr OptionDef filter_options[] = {
    {.names = "-a,--amount",
     .field = &MoreArgs::amount,
     .help = "strength, 0.1 to 9 (2.5 when not given)",
     .range = {0.1, 9.0, false, "0.1 to 9"}},
};

// The effect comes before the files: `tivra effect sepia IN OUT`.
constexpr OptionDef effect_leading[] = {
    {.names = "effect",
     .field = &MoreArgs::name,
     .help = "effect NAME or number",
     .type_name = "NAME|N",
     .required = true},
};

// Fills the same MoreArgs::name as effect_leading. The two never meet, because one command line
// runs either effect or process, and each run function reads the field in its own sense.
constexpr OptionDef process_leading[] = {
    {.names = "code",
     .field = &MoreArgs::name,
     .help = "operation code",
     .type_name = "CODE",
     .required = true},
};

// remap, insert and merge: a second BMP given by an option.
constexpr OptionDef remap_options[] = {
    {.names = "-p,--palette",
     .field = &OverlayArgs::second,
     .help = "BMP whose palette is used",
     .type_name = "FILE",
     .required = true},
};

// The positions have no range because an overlay may start left of or above the picture. They go
// to OverlayArgs::x and y, not to the CropArgs fields that crop fills with the same spellings.
constexpr OptionDef insert_options[] = {
    {.names = "--overlay",
     .field = &OverlayArgs::second,
     .help = "BMP drawn over the input",
     .type_name = "FILE",
     .required = true},
    {.names = "-x,--x",
     .field = &OverlayArgs::x,
     .help = "left column of the overlay (may be negative)"},
    {.names = "-y,--y",
     .field = &OverlayArgs::y,
     .help = "top row of the overlay (may be negative)"},
};

// Uses OverlayArgs::second like remap and insert, but offers no position: the overlay is scaled to
// fit, so x and y keep their 0.
constexpr OptionDef merge_options[] = {
    {.names = "--with",
     .field = &OverlayArgs::second,
     .help = "BMP drawn over the input",
     .type_name = "FILE",
     .required = true},
};

// Without the flag the field stays at its default and command_dib is asked for the packed block
// that the command's help describes.
constexpr OptionDef dib_options[] = {
    {.names = "--file-image",
     .field = &MoreArgs::file_image,
     .help = "write the BMP file image of LoadAsBitmap instead"},
};

// The run functions adapt the one Values object that parsing fills to the typed arguments of each
// command, and return the command's int unchanged. The commands table points at them, so they all
// share one signature.
int run_info(Values &v) { return command_info(v.files, v.json, v.headers); }
int run_formats(Values &v) { return command_formats(v.json); }
// The same object is passed twice on purpose: Values derives from the argument structs, so the
// first parameter binds to its FileArgs part and the second to its CopyArgs part. The other calls
// with v, v work the same way.
int run_copy(Values &v) { return command_copy(v, v); }
int run_convert(Values &v) { return command_convert(v, v); }
int run_save(Values &v) { return command_save(v, v.format); }

// Catches what the option table cannot express: at least one of three options is needed, and a
// side of 0 passes its range. So -W 0 -H 0 is refused here, while -W 300 alone goes on with height
// 0, which keeps the proportions.
int run_resize(Values &v) {
    // CropArgs also has width and height, so the plain names would be ambiguous in Values and must
    // be qualified. scale exists once and needs no prefix.
    if (v.scale <= 0 && v.ResizeArgs::width <= 0 && v.ResizeArgs::height <= 0)
        throw UsageError("resize: give --width, --height (pixels) or --scale (percent)");
    return command_resize(v, v);
}

int run_crop(Values &v) { return command_crop(v, v); }

// Neither option is marked required in the table, so the need for one of them is checked here. A
// negative value can only be the default of -1, since the range begins at 0; -d 0 is accepted.
int run_rotate(Values &v) {
    if (!v.quarter && v.degrees < 0)
        throw UsageError("rotate: give --quarter or --degrees N (0 to 89)");
    return command_rotate(v, v);
}

int run_adjust(Values &v) { return command_adjust(v, v); }
int run_sharpen(Values &v) { return command_sharpen(v, v.amount); }
// The sign alone tells command_sharpen which filter to run: blur with 2.5 passes -2.5. This needs
// the lower bound of 0.1 in filter_options, as a negative amount there would swap the two
// commands.
int run_blur(Values &v) { return command_sharpen(v, -v.amount); }
int run_effect(Values &v) { return command_effect(v, v.name); }
int run_remap(Values &v) { return command_remap(v, v); }
int run_insert(Values &v) { return command_insert(v, v); }
int run_merge(Values &v) { return command_merge(v, v); }
// command_process takes both arguments by value, so it works on copies and can rearrange them,
// while v stays as parsed.
int run_process(Values &v) { return command_process(v, v.name); }
int run_dib(Values &v) { return command_dib(v, v.file_image); }
// The chain row has no option table; its steps arrive in v.steps, one list of words for each step,
// such as resize, --scale, 50.
int run_chain(Values &v) { return command_chain(v, v.steps); }

// The last operand is wrapped in std::string because both sides of that + would otherwise be plain
// character pointers, which cannot be added. The joined literals before it end with a newline, so
// the shared text starts on its own line.
std::string chain_footer() {
    return "Steps, each after --: resize, crop, rotate, adjust, sharpen, blur, effect,\n"
           "convert, remap and insert, with their options (tivra help COMMAND), e.g.\n"
           "  tivra chain a.bmp b.bmp -- resize --scale 50 -- sharpen -- effect sepia\n"
           "  tivra chain a.bmp b.bmp -- insert --overlay logo.bmp -x 4 -- remap -p pal.bmp\n"
           "The picture is read once, each step changes it in memory in turn, and the\n"
           "result is written once: the same bytes as the steps run one by one. The\n"
           "palette or overlay file of remap and insert is read once for all inputs.\n" +
           std::string(batch_footer);
}

// A new command needs a run function, any options of its own and a row here. Rows with takes_files
// true rely on file_options for their inputs and outputs; leading holds positionals that come
// before the files. Members left out keep their defaults, and those given must follow the order in
// CommandDef. The options member refers to the arrays above, which have static storage and so
// outlive every use.
constexpr CommandDef commands[] = {
    {.name = "info",
     .what = "identify files; size, depths, colours, headers, missing rows",
     .takes_files = false,
     .options = info_options,
     .footer = info_footer,
     .run = run_info},
    {.name = "formats",
     .what = "the format catalogue and the save formats",
     .takes_files = false,
     .options = formats_options,
     .run = run_formats},
    {.name = "copy",
     .what = "read a picture and write it as BMP",
     .takes_files = true,
     .options = copy_options,
     .footer = batch_footer_text,
     .run = run_copy},
    {.name = "convert",
     .what = "change depth or palette (one conversion per run)",
     .takes_files = true,
     .options = convert_options,
     .footer = batch_footer_text,
     .run = run_convert},
    {.name = "save",
     .what = "write in a save format (the name gets its extension; printed)",
     .takes_files = true,
     .options = save_options,
     .footer = batch_footer_text,
     .run = run_save},
    {.name = "resize",
     .what = "scale to a new size",
     .takes_files = true,
     .options = resize_options,
     .footer = batch_footer_text,
     .run = run_resize},
    {.name = "crop",
     .what = "keep a rectangle",
     .takes_files = true,
     .options = crop_options,
     .footer = batch_footer_text,
     .run = run_crop},
    {.name = "rotate",
     .what = "quarter turn clockwise, or tilt by 0..89 degrees",
     .takes_files = true,
     .options = rotate_options,
     .footer = batch_footer_text,
     .run = run_rotate},
    {.name = "adjust",
     .what = "brightness per channel and contrast, in percent",
     .takes_files = true,
     .options = adjust_options,
     .footer = batch_footer_text,
     .run = run_adjust},
    {.name = "sharpen",
     .what = "unsharp mask",
     .takes_files = true,
     .options = filter_options,
     .footer = batch_footer_text,
     .run = run_sharpen},
    {.name = "blur",
     .what = "soften with four diagonal samples",
     .takes_files = true,
     .options = filter_options,
     .footer = batch_footer_text,
     .run = run_blur},
    {.name = "effect",
     .what = nullptr,
     .describe = effect_description,
     .leading = effect_leading,
     .takes_files = true,
     .footer = effect_footer,
     .run = run_effect},
    {.name = "remap",
     .what = "map onto the palette of another BMP (8-bit result)",
     .takes_files = true,
     .options = remap_options,
     .footer = batch_footer_text,
     .run = run_remap},
    {.name = "insert",
     .what = "draw a second BMP at a position (black is transparent)",
     .takes_files = true,
     .options = insert_options,
     .footer = batch_footer_text,
     .run = run_insert},
    {.name = "merge",
     .what = "draw a second BMP, scaled to fit, over the input (black is transparent)",
     .takes_files = true,
     .options = merge_options,
     .footer = batch_footer_text,
     .run = run_merge},
    {.name = "process",
     .what = "apply a raw bmprocess operation code (no widening)",
     .leading = process_leading,
     .takes_files = true,
     .footer = process_footer,
     .run = run_process},
    {.name = "chain",
     .what = "several steps in one call: read once, change in memory, write once",
     .takes_files = true,
     .footer = chain_footer,
     .run = run_chain},
    {.name = "dib",
     .what = "write the packed DIB block the library hands to Windows",
     .takes_files = true,
     .options = dib_options,
     .footer = batch_footer_text,
     .run = run_dib},
};

} // namespace

// The tables have internal linkage, so other sources reach them through this function and
// command_defs. The span refers to a static array and stays valid for the whole run.
std::span<const OptionDef> file_option_defs() { return file_options; }

// Pointers to rows may be kept, since the array is constant and never moves.
std::span<const CommandDef> command_defs() { return commands; }

} // namespace tool
