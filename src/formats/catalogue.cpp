// The format catalogue that fills file dialogs, the save-format list and
// the save code for a list position.
#include "formats/formats.h"

#include "formats/save_formats.h"

namespace {

// Credit lines: one line each.
constexpr char own_credit[] =
    "Tivra picture library: identification, BMP codec and image operations by its own developers";
constexpr char jpeg_credit[] =
    "Jpeg/JFIF support builds on a freely distributed JPEG codec library";
constexpr char photocd_credit[] =
    "PhotoCD image sizes 4 and 5 are decoded after a freely distributed PhotoCD converter";
constexpr char tiff_credit[] = "TIFF support builds on a freely distributed TIFF library";
constexpr char png_credit[] =
    "PNG support builds on the freely distributed PNG reference library and its deflate library";

struct CatalogueRow {
    const char *description;
    const char *pattern;
    const char *extensions; // comma-separated, no dots
    const char *credit;     // null: the library's own credit line, placed by catalogue_init
};

constexpr int catalogue_last_row = 16;

constexpr CatalogueRow catalogue_rows[catalogue_last_row + 1] = {
    {"All Image Files",
     "*.bmp;*.gif;*.ppm;*.pbm;*.pgm;*.jpg;*.pcd;*.tif;*.tiff;*.tga;*.pcx;*.png;*.iff;*.lbm;*.r8;*."
     "chr;*.dds;"
     "*.ace;*.dtx;*.emf;*.wmf;*.jbg",
     "", ""},
    {"Windows Bitmap", "*.bmp", "bmp", nullptr},
    {"Compuserve Gif", "*.gif", "gif", nullptr},
    {"PBMPlus", "*.ppm;*.pgm;*.pbm", "ppm,pgm,pbm", nullptr},
    {"Jpeg/JFIF", "*.jpg", "jpg", jpeg_credit},
    {"Kodak PhotoCD", "*.pcd", "pcd", photocd_credit},
    {"Aldus TIFF", "*.tif;*.tiff", "tif", tiff_credit},
    {"Truevision Targa", "*.tga", "tga", nullptr},
    {"ZSoft Paintbrush", "*.pcx", "pcx", nullptr},
    {"Portable Network Graphics", "*.png", "png", png_credit},
    {"Amiga IFF", "*.iff;*.lbm", "iff", nullptr},
    {"FS Texture", "*.R8", "R8", nullptr},
    {"UDRI CHR Greyscale", "*.chr", "chr", nullptr},
    {"DirectDrawSurface", "*.dds", "dds", nullptr},
    {"Ace Texture", "*.ace;", "ace", nullptr},
    {"DTX Texture", "*.dtx", "dtx", nullptr},
    {"Windows Metafile", "*.emf;*.wmf", "emf,wmf", nullptr},
};

// Every index outside the catalogue, negative ones included.
constexpr CatalogueRow fallback_row = {"Other Image File", "*.*", "", ""};

constexpr char all_extensions[] = "*.bmp;*.dib;*.rle;*.gif;*.ppm;*.pbm;*.pgm;*.jpg;*.jpe;*.jfif;*."
                                  "jpeg;*.pcd;*.tif;*.tiff;*.tga;*.pcx;*.png;"
                                  "*.iff;*.lbm;*.r8;*.chr;*.dds;*.ace;*.dtx;*.psd;*.xif;*.psp;*."
                                  "tub;*.pfr;*.jsl;*.wmf;*.emf;*.ico;*.eps;*.ps;"
                                  "*.jbg";

// Save code of each 0-based position of the save-format list.
constexpr int save_code_by_position[save_format_count] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

// The credit column, with the library's own line placed in the rows that
// share it. Built on first use, so a lookup never depends on the load-time
// call having run (a static link may leave the object holding it out).
struct CreditColumn {
    const char *credit[catalogue_last_row + 1];
};

const CreditColumn &credit_column() {
    static const CreditColumn column = [] {
        CreditColumn built{};
        for (int row = 0; row <= catalogue_last_row; ++row) {
            const char *credit = catalogue_rows[row].credit;
            built.credit[row] = credit != nullptr ? credit : own_credit;
        }
        return built;
    }();
    return column;
}

bool in_catalogue(int row) { return row >= 0 && row <= catalogue_last_row; }

const CatalogueRow &catalogue_row(int row) {
    return in_catalogue(row) ? catalogue_rows[row] : fallback_row;
}

struct FormatName {
    int code;
    const char *name;
};

// Codes identification gives that have no catalogue row.
constexpr FormatName rowless_names[] = {
    {format_msh, "MSH File"},  {format_icon, "Windows Icon"}, {format_jbig, "JBIG Image"},
    {format_xif, "XIF Image"}, {format_psd, "PSD Image"},     {format_psp, "PSP Image"},
    {format_eps, "EPS Image"},
};

} // namespace

void catalogue_init() { (void)credit_column(); }

int catalogue_row_of(int code) {
    if (code >= format_bmp && code <= format_dtx) return code;
    if (code == format_metafile) return catalogue_last_row;
    return -1;
}

const char *format_name(int code) {
    if (code == format_none) return "not recognised";
    const int row = catalogue_row_of(code);
    if (row >= 0) return catalogue_rows[row].description;
    for (const FormatName &entry : rowless_names)
        if (entry.code == code) return entry.name;
    return "unknown format";
}

int Pic_Count() noexcept { return catalogue_last_row; }

const char *Pic_Description(int row) noexcept { return catalogue_row(row).description; }
const char *Pic_Pattern(int row) noexcept { return catalogue_row(row).pattern; }
const char *Pic_Extension(int row) noexcept { return catalogue_row(row).extensions; }

const char *Pic_Copyright(int row) noexcept {
    return in_catalogue(row) ? credit_column().credit[row] : fallback_row.credit;
}

const char *Pic_Extensions() noexcept { return all_extensions; }

const char *Pic_GetSaveFormats() noexcept { return save_format_list(); }

int Pic_GetSaveFormat(int position) noexcept {
    if (position < 0 || position >= save_format_count) return 0;
    return save_code_by_position[position];
}
