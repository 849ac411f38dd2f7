// Format identification, read dispatch, catalogue and version query.
#pragma once

#include "core/status.h"
#include "tivra1.h"

const char *ext_of(const char *name);
int ext_match(const char *extension, const char *pattern);
int lib_present(const char *name);
void catalogue_init();

// Format codes given by Pic_Valid, Pic_ExtValid and Pic_ValidExt. Only
// format_bmp is read by this library.
enum FormatCode : int {
    format_none = 0,
    format_bmp = 1,
    format_gif = 2,
    format_pbmplus = 3,
    format_jpeg = 4,
    format_photocd = 5,
    format_tiff = 6,
    format_targa = 7,
    format_pcx = 8,
    format_png = 9,
    format_iff = 10,
    format_fs_texture = 11,
    format_chr = 12,
    format_dds = 13,
    format_ace = 14,
    format_dtx = 15,
    format_msh = 16,
    format_metafile = 17,
    format_icon = 18,
    format_jbig = 19,
    format_xif = 100,
    format_psd = 101,
    format_psp = 102,
    format_eps = 103,
};

// Support libraries whose presence turns on a format code.
inline constexpr const char dds_support_library[] = "ravel.dll";
inline constexpr const char metafile_support_library[] = "tivra24.dll";
// The family library whose product version tivraver reports.
inline constexpr const char version_library[] = "tivra.dll";

// Pic_Valid of a name, also telling whether the file's first bytes could
// be read (false: it was identified by its extension alone) and, when they
// could not, why the file did not open.
int format_of_file(const char *name, bool *readable, PicResult *opened = nullptr);

// Identifies `name` and reads it into the record when it is a BMP: what
// Pic_Read does, returning the status. A format identified but not read
// gives not_readable, one not identified open_failed, each with the code.
PicResult pic_read(const char *name, PicRecord *pic);

// A name for any format code, for messages such as "not readable:
// identified as Compuserve Gif": the catalogue description where the code
// has a catalogue row, a short name otherwise, "unknown format" for codes
// that identification never gives. Code 0 gives "not recognised".
const char *format_name(int code);

// Row `index` of the extension patterns Pic_ExtValid tries, in its order:
// the pattern, the format code it gives and the support library it needs
// (null for none). False past the last row.
bool format_extension_rule(int index, const char **pattern, int *code, const char **needs);

// Catalogue row naming a format code (1 to 15 for codes 1 to 15, 16 for the
// metafile code 17), or -1 when the code has no row.
int catalogue_row_of(int code);
