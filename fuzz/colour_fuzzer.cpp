// Colour conversions on pictures of any size, depth, palette and pixels.
// The last four bytes choose the operation, width, height and depth; the
// bytes before them fill the palette, then the pixels.
#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "core/alloc.h"
#include "core/record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const uint8_t *options = data + size - 4;
    size -= 4;
    static const int depths[] = {1, 4, 8, 24, 2, 16, 32};
    PicRecord pic{};
    pic.width = 1 + options[1] % 48;
    pic.height = 1 + options[2] % 48;
    pic.bits = depths[options[3] % 7];
    pic.colours = pic.bits <= 8 ? 1 << pic.bits : 0;
    const size_t palette = size < sizeof pic.palette ? size : sizeof pic.palette;
    std::memcpy(pic.palette, data, palette);
    data += palette;
    size -= palette;
    int64_t row = pic_row_bytes(pic.bits, pic.width);
    const size_t bytes = static_cast<size_t>((row > 0 ? row : 1) * pic.height);
    pic.pixels = static_cast<unsigned char *>(pic_alloc(bytes));
    if (pic.pixels == nullptr) return 0;
    for (size_t i = 0; i < bytes; ++i)
        pic.pixels[i] = size > 0 ? data[i % size] : static_cast<uint8_t>(i);

    switch (options[0] % 11) {
    case 0: Pic_RGB24(&pic); break;
    case 1: (void)pic_expand_any(&pic); break;
    case 2: (void)pic_to_grey(&pic); break;
    case 3: (void)pic_to_mono(&pic); break;
    case 4: (void)pic_invert_mono(&pic); break;
    case 5: (void)pic_blank_grey(&pic); break;
    case 6: (void)pic_quantise(&pic); break;
    case 7: (void)pic_remap(&pic, nullptr, options[1] * 2 - 100); break;
    case 8: (void)pic_remap(&pic, pic.palette[0], 256); break;
    case 9: Pic_Dither(&pic); break;
    default:
        // Grey then mono, as the 1-bit save path does.
        (void)pic_to_grey(&pic);
        (void)pic_to_mono(&pic);
        break;
    }
    pic_release(&pic);
    return 0;
}
