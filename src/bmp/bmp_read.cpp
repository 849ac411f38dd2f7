// BMP reader: chooses the decoder for the stored depth and compression,
// and commits the picture, its description and its variant code to the
// record only when the read succeeded.
#include "bmp/bmp.h"
#include "bmp/bmp_internal.h"
#include "core/alloc.h"
#include "core/export_guard.h"
#include "core/fileio.h"
#include "core/record.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Variant codes: positions of the matching save formats in the save list.
constexpr int variant_565 = 15;
constexpr int variant_444 = 16;
constexpr int variant_32bit = 17;
constexpr int variant_555 = 18;
constexpr int variant_dxt = 19;

constexpr BmpVariantSource variant_sources[] = {
    {0, "1-, 4-, 8- and 24-bit BMP"},
    {variant_565, "16-bit BMP, 5-6-5 channels"},
    {variant_444, "16-bit BMP, 4-4-4 channels"},
    {variant_32bit, "32-bit BMP"},
    {variant_555, "16-bit BMP, 5-5-5 channels"},
    {variant_dxt, "16-bit BMP of DXT1, DXT3 or DXT5 blocks"},
};
constexpr int variant_source_rows =
    static_cast<int>(sizeof variant_sources / sizeof variant_sources[0]);

struct KnownLayout16 {
    uint32_t masks[3];
    int variant;
    const char *name;
};

constexpr KnownLayout16 known_layouts16[] = {
    {{0x0f00, 0x00f0, 0x000f}, variant_444, "444"},
    {{0x7c00, 0x03e0, 0x001f}, variant_555, "555"},
    {{0xf800, 0x07e0, 0x001f}, variant_565, "565"},
};

const KnownLayout16 &known_layout(int variant) {
    for (const KnownLayout16 &layout : known_layouts16)
        if (layout.variant == variant) return layout;
    return known_layouts16[2];
}

struct DxtKind {
    uint32_t compression;
    const char *name; // as in the description
};

constexpr DxtKind dxt_kinds[] = {
    {bmp_dxt1, "DXT1"},
    {bmp_dxt3, "DXT3"},
    {bmp_dxt5, "DXT5"},
};

const DxtKind *dxt_kind(int bits, uint32_t compression) {
    if (bits != 16) return nullptr;
    for (const DxtKind &kind : dxt_kinds)
        if (kind.compression == compression) return &kind;
    return nullptr;
}

bool is_bitfields(uint32_t compression) {
    return compression == bmp_bitfields || compression == bmp_alpha_bitfields;
}

// Bitfield masks exist in 40-byte headers (after them) and in Windows
// headers of 52 bytes and more; OS/2 headers use code 3 for Huffman data.
bool header_has_masks(uint32_t header_size) {
    return header_size == 40 || bmp_header_holds_masks(header_size);
}

// Stored bit counts the reader decodes.
constexpr int readable_depths[] = {1, 2, 4, 8, 16, 24, 32, 64};

bool depth_readable(int bits) {
    for (int depth : readable_depths)
        if (depth == bits) return true;
    return false;
}

// OS/2 2.x headers: 16 bytes (no compression field) and the full 64.
bool is_os2_v2_header(uint32_t header_size) { return header_size == 16 || header_size == 64; }

bool is_rle24(const BmpHeader &h) {
    return h.bits == 24 && h.compression == bmp_os2_rle24 && is_os2_v2_header(h.header_size);
}

// Whether the decoder can read this compression at this depth. 4- and
// 8-bit data with any non-zero compression are run-length coded.
bool compression_readable(const BmpHeader &h) {
    switch (h.bits) {
    case 1:
    case 2:
    case 64: return h.compression == bmp_rgb;
    case 24: return h.compression == bmp_rgb || is_rle24(h);
    case 4:
    case 8: return true;
    case 16:
        return h.compression == bmp_rgb || dxt_kind(16, h.compression) != nullptr ||
               (is_bitfields(h.compression) && header_has_masks(h.header_size));
    case 32:
        return h.compression == bmp_rgb ||
               (is_bitfields(h.compression) && header_has_masks(h.header_size));
    default: return false;
    }
}

// The description forms of a read picture.
enum class Form { colours, rle, bits, rle_bits, bits16, dxt };

struct Description {
    Form form = Form::colours;
    int stored_bits = 0;
    char layout[16] = "";      // 16-bit layout name
    const char *dxt = nullptr; // block-compressed form
};

void describe(PicRecord *pic, const Description &d) {
    char *text = pic->description;
    const size_t size = sizeof pic->description;
    const long w = pic->width;
    const long h = pic->height;
    switch (d.form) {
    case Form::colours:
        std::snprintf(text, size, "BMP : %ldx%ld - %ld Colours", w, h, long(pic->colours));
        break;
    case Form::rle:
        std::snprintf(text, size, "BMP (Rle) : %ldx%ld - %ld Colours", w, h, long(pic->colours));
        break;
    case Form::bits:
        std::snprintf(text, size, "BMP : %ldx%ld - %d bit", w, h, d.stored_bits);
        break;
    case Form::rle_bits:
        std::snprintf(text, size, "BMP (Rle) : %ldx%ld - %d bit", w, h, d.stored_bits);
        break;
    case Form::bits16:
        std::snprintf(text, size, "BMP : %ldx%ld - %d bit (%s)", w, h, d.stored_bits, d.layout);
        break;
    case Form::dxt: std::snprintf(text, size, "BMP (%s) : %ldx%ld - 16 bit", d.dxt, w, h); break;
    }
}

// Copies what the headers say into the record: a failed read leaves these
// fields as read (the depth as stored, no description, no pixels).
void take_header(PicRecord *pic, const BmpHeader &h, int height) {
    pic->width = h.width;
    pic->height = height;
    pic->bits = h.bits;
    pic->colours = h.colours;
    std::memcpy(pic->palette, h.palette, sizeof(unsigned char) * 3 * size_t(h.colours));
}

// With `later`, an uncompressed picture's rows are left for bmp_read_rows
// and its pixels stay null; any other picture is refused (not_readable).
BmpReadResult read_picture(FILE *stream, PicRecord *pic, BmpRowReader *later = nullptr) {
    if (stream == nullptr) stream = pic->in_file;
    if (stream == nullptr) return PicStatus::bad_argument;
    BmpHeader h;
    if (PicResult s = bmp_read_header(stream, &h); !s.ok()) return s;

    // The height's sign says the row order; INT32_MIN has no positive value.
    if (h.width <= 0 || h.stored_height == 0 || h.stored_height == INT32_MIN)
        return PicStatus::bad_size;
    int height = h.stored_height < 0 ? -h.stored_height : h.stored_height;
    const DxtKind *dxt = dxt_kind(h.bits, h.compression);
    // Block-compressed pictures less than 4 rows high and more than 32
    // wide are read as one band of 4 rows.
    if (dxt != nullptr && height < 4 && h.width > 32) height = 4;

    if (!depth_readable(h.bits)) {
        take_header(pic, h, height);
        return {PicStatus::bad_depth, h.bits};
    }
    if (!compression_readable(h)) {
        take_header(pic, h, height);
        return {PicStatus::bad_compression, long(h.compression)};
    }

    // Decode into a scratch record; the caller's record is written below.
    PicRecord work = *pic;
    work.pixels = nullptr;
    take_header(&work, h, height);
    const bool rle = (h.bits == 4 || h.bits == 8) && h.compression != bmp_rgb;
    BmpReadResult decoded;
    Description description;
    description.stored_bits = h.bits;
    if (later != nullptr && (dxt != nullptr || rle || is_rle24(h))) return PicStatus::not_readable;
    if (dxt != nullptr) {
        decoded = bmp_read_dxt(stream, &work, h);
        description.form = Form::dxt;
        description.dxt = dxt->name;
        work.variant = variant_dxt;
    } else if (rle) {
        decoded =
            h.bits == 4 ? bmp_decode_rle4(stream, &work, h) : bmp_decode_rle8(stream, &work, h);
        description.form = Form::rle;
    } else if (is_rle24(h)) {
        decoded = bmp_decode_rle24(stream, &work, h);
        description.form = Form::rle_bits;
    } else {
        uint32_t masks[3] = {0x00ff0000, 0x0000ff00, 0x000000ff};
        if (h.bits == 16) {
            const BmpLayout16 layout = bmp_choose_layout16(h);
            std::memcpy(masks, layout.channels.mask, sizeof masks);
            std::memcpy(description.layout, layout.name, sizeof description.layout);
            description.form = Form::bits16;
            work.variant = layout.variant;
        } else if (h.bits == 32) {
            if (is_bitfields(h.compression)) std::memcpy(masks, h.masks, sizeof masks);
            description.form = Form::bits;
            work.variant = variant_32bit;
        } else if (h.bits == 24 || h.bits == 64) {
            description.form = Form::bits;
        }
        const BmpChannels channels = bmp_channels_from_masks(masks);
        if (later != nullptr)
            decoded = bmp_rows_begin(stream, &work, h, channels, later) ? PicResult{}
                                                                        : PicStatus::not_readable;
        else
            decoded = bmp_read_uncompressed(stream, &work, h, channels);
    }
    if (!decoded.ok()) {
        take_header(pic, h, height);
        return decoded;
    }
    // A 2-bit file becomes a 4-bit picture of 4 colours, described (and
    // given its variant) as a 4-bit file is.
    work.bits = bmp_memory_bits(h.bits);
    if (h.bits > 8) work.colours = 0;
    describe(&work, description);
    *pic = work;
    return decoded;
}

} // namespace

bool bmp_header_readable(const BmpHeader &h) {
    return depth_readable(h.bits) && compression_readable(h);
}

BmpLayout16 bmp_choose_layout16(const BmpHeader &h) {
    BmpLayout16 layout{};
    // Masks that are all zero name no layout: such files take the rule
    // for files without bitfields below.
    const bool has_masks = h.masks[0] != 0 || h.masks[1] != 0 || h.masks[2] != 0;
    if (is_bitfields(h.compression) && has_masks) {
        for (const KnownLayout16 &known : known_layouts16) {
            if (std::memcmp(known.masks, h.masks, sizeof known.masks) == 0) {
                layout.variant = known.variant;
                std::snprintf(layout.name, sizeof layout.name, "%s", known.name);
                layout.channels = bmp_channels_from_masks(known.masks);
                return layout;
            }
        }
        // Other masks: decoded by the masks, named by their channel widths.
        uint32_t masks[3];
        for (int c = 0; c < 3; ++c)
            masks[c] = h.masks[c] & 0xffff;
        layout.variant = variant_565;
        std::snprintf(layout.name, sizeof layout.name, "%d%d%d", std::popcount(masks[0]),
                      std::popcount(masks[1]), std::popcount(masks[2]));
        layout.channels = bmp_channels_from_masks(masks);
        return layout;
    }
    // Without bitfields: the bytes where masks would stand name 4-4-4;
    // otherwise pixel data directly after the headers (or at 74) is 5-5-5,
    // and anything else 5-6-5.
    int variant = variant_565;
    if (((h.masks[0] >> 8) & 0xff) == 0x0f && (h.masks[1] & 0xff) == 0xf0 &&
        (h.masks[2] & 0xff) == 0x0f)
        variant = variant_444;
    else if (h.data_offset == 54 || h.data_offset == 74 || h.data_offset == 14 + h.header_size)
        variant = variant_555;
    const KnownLayout16 &known = known_layout(variant);
    layout.variant = variant;
    std::snprintf(layout.name, sizeof layout.name, "%s", known.name);
    layout.channels = bmp_channels_from_masks(known.masks);
    return layout;
}

BmpReadResult bmp_read(FILE *stream, PicRecord *pic) { return read_picture(stream, pic); }

BmpReadResult bmp_load(const char *name, PicRecord *pic) {
    FILE *file = nullptr;
    if (PicResult s = pic_open_input(name, &file); !s.ok()) return s;
    pic->in_file = file;
    pic->variant = 0;
    const BmpReadResult read = read_picture(nullptr, pic);
    std::fclose(file);
    pic->in_file = nullptr;
    return read;
}

bool bmp_open_rows(FILE *stream, PicRecord *pic, BmpRowReader *reader) {
    PicRecord read = *pic;
    if (!read_picture(stream, &read, reader).ok()) return false;
    *pic = read;
    return true;
}

namespace {

PicResult check_file(const char *name, PicRecord *pic, int &result) {
    if (pic == nullptr) return PicStatus::bad_argument;
    FILE *file = nullptr;
    if (PicResult s = pic_open_input(name, &file); !s.ok()) return s;
    BmpHeader h;
    const PicResult status = bmp_read_header(file, &h);
    std::fclose(file);
    if (!status.ok()) return status;
    pic->width = h.width;
    pic->height = h.stored_height;
    pic->bits = h.bits;
    pic->colours = h.colours;
    std::memcpy(pic->palette, h.palette, sizeof(unsigned char) * 3 * size_t(h.colours));
    const size_t size = sizeof pic->description;
    if (h.bits > 8)
        std::snprintf(pic->description, size, "BMP : %ldx%ld - %ldbit", long(pic->width),
                      long(pic->height), long(pic->bits));
    else
        std::snprintf(pic->description, size, "BMP : %ldx%ld - %ld Colours", long(pic->width),
                      long(pic->height), long(pic->colours));
    result = 1;
    return PicStatus::ok;
}

} // namespace

int bmp_variant_source_count() { return variant_source_rows; }

const BmpVariantSource &bmp_variant_source(int index) {
    return variant_sources[index < 0 || index >= variant_source_rows ? 0 : index];
}

int checkbmp(const char *name, PicRecord *pic) noexcept {
    return pic_export<int>([&](int &result) { return check_file(name, pic, result); },
                           [] { return 0; });
}
