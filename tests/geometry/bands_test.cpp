// Geometry in row bands: the same bytes with 1, 2, 3 and 7 threads.
#include "geometry/geometry.h"
#include "support/bands.h"

#include <gtest/gtest.h>

namespace {

// The depth is handed to the band check together with op. Each op works out its target from the
// record it receives, so a case needs no picture size of its own.
struct BandCase {
    const char *name;
    int bits;
    bt::Operation op;
};

TEST(GeometryBands, SameBytesWithAnyThreadCount) {
    // Resizing to width / 2 + 1 by height * 2 + 1 narrows the picture while making it taller. For
    // 24-bit, growth on either axis takes the weighted average, so this mix belongs with the
    // enlargements and not with the shrinks.
    const BandCase cases[] = {
        {"rotate 30 rgb", 24, [](PicRecord *p) { return pic_rotate_angle(p, 30.0); }},
        {"rotate 30 grey", 8, [](PicRecord *p) { return pic_rotate_angle(p, 30.0); }},
        {"rotate 7 rgb", 24, [](PicRecord *p) { return pic_rotate_angle(p, 7.0); }},
        {"rotate 83 palette", 4, [](PicRecord *p) { return pic_rotate_angle(p, 83.0); }},
        {"enlarge rgb", 24,
         [](PicRecord *p) { return pic_resize(p, p->width * 2 + 1, p->height * 3 + 2); }},
        {"enlarge rgb, narrower", 24,
         [](PicRecord *p) { return pic_resize(p, p->width / 2 + 1, p->height * 2 + 1); }},
        {"shrink rgb", 24,
         [](PicRecord *p) { return pic_resize(p, p->width / 2 + 1, p->height / 3 + 1); }},
        {"quarter turn rgb", 24, [](PicRecord *p) { return pic_rotate_quarter(p); }},
        {"quarter turn grey", 8, [](PicRecord *p) { return pic_rotate_quarter(p); }},
        {"shrink grey", 8,
         [](PicRecord *p) { return pic_resize(p, p->width / 3 + 1, p->height / 2 + 1); }},
    };
    for (const BandCase &c : cases)
        bt::expect_band_identity(c.name, c.op, c.bits);
}

} // namespace
