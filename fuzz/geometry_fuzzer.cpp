// Geometry operations on fuzzer-made pictures. The last eight bytes choose
// the operation, depth, size and arguments; the bytes before them fill the
// pixels (zero-padded to the exact buffer size).
#include "geometry/geometry.h"

#include "core/alloc.h"
#include "core/record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Keep canvases small: steep angles and large sizes go down the refusal path.
    setenv("TIVRA_MAX_PIXEL_BYTES", "8000000", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    const uint8_t *opt = data + size - 8;
    size -= 8;
    static const int depths[] = {1, 4, 8, 24};
    const int op = opt[0] % 6;
    const int bits = depths[opt[1] % 4];
    const int width = 1 + opt[2] % 48;
    const int height = 1 + opt[3] % 48;
    // Arguments around the picture's own size, negative values included.
    auto arg = [&](int i, int span) { return int(opt[4 + i]) % span - 3; };

    PicRecord pic{};
    pic.width = width;
    pic.height = height;
    pic.bits = bits;
    pic.colours = bits == 24 ? 0 : 1 << bits;
    const size_t bytes = size_t(pic_row_bytes(bits, width)) * size_t(height);
    pic.pixels = static_cast<unsigned char *>(pic_alloc(bytes));
    if (pic.pixels == nullptr) return 0;
    std::memset(pic.pixels, 0, bytes);
    std::memcpy(pic.pixels, data, size < bytes ? size : bytes);

    switch (op) {
    case 0: (void)pic_resize(&pic, arg(0, 120), arg(1, 120)); break;
    case 1: (void)pic_resize_mono(&pic, arg(0, 120), arg(1, 120)); break;
    case 2: (void)pic_enlarge_rgb(&pic, arg(0, 120), arg(1, 120)); break;
    case 3: Pic_Crop(&pic, arg(0, 60), arg(1, 60), arg(2, 60), arg(3, 60)); break;
    case 4: Pic_Rotate(&pic); break;
    case 5: {
        // -0.5 to 90.5 degrees in steps of 0.01, 0 and 90 exactly included.
        const int step = (opt[4] | opt[5] << 8) % 9101;
        (void)pic_rotate_angle(&pic, step / 100.0 - 0.5);
        break;
    }
    }
    pic_release(&pic);
    return 0;
}
