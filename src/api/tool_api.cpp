// The parts of the tool's view of the library that other subsystems hold:
// save-format rows, format names and the widening of a picture.
#include "api/tool_api.h"

#include "bmp/bmp.h"
#include "colour/colour.h"
#include "formats/formats.h"
#include "formats/save_formats.h"

// When the code has no row, `*label` is left untouched, so it may be read only after a true
// return.
bool save_format_label(int code, SaveFormatLabel *label) {
    const SaveFormat *row = save_format(code);
    if (row == nullptr) return false;
    *label = SaveFormatLabel{code,         row->name,      row->description,
                             row->pattern, row->extension, row->written};
    return true;
}

const char *format_label(int code) { return format_name(code); }

bool extension_label(int index, ExtensionLabel *label) {
    return format_extension_rule(index, &label->pattern, &label->code, &label->needs);
}

int variant_label_count() { return bmp_variant_source_count(); }

// The index is passed on unchecked and the result has no way to report failure, so keep it from 0
// to variant_label_count() - 1.
VariantLabel variant_label(int index) {
    const BmpVariantSource &row = bmp_variant_source(index);
    return VariantLabel{row.variant, row.source};
}

PicResult widen_to_rgb24(PicRecord *pic) {
    if (pic->bits == 24) return PicStatus::ok;
    const PicResult result = pic_expand_any(pic);
    // An ok from the expansion is not enough: if the record ends at, say, 16 bits, the caller gets
    // unsupported_depth with 16 as its detail.
    if (result.ok() && pic->bits != 24) return {PicStatus::unsupported_depth, pic->bits};
    return result;
}

PicResult save_bmp_file(const char *name, PicRecord *pic) {
    // Tested before bmp_save runs, so an empty record never reaches the step that creates the
    // file.
    if (pic == nullptr || pic->pixels == nullptr) return PicStatus::no_picture;
    return bmp_save(name, pic);
}
