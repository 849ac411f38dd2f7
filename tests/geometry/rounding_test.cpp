// Positions and canvas sizes that sit on a rounding edge: each product or sum
// rounded to double lands on an integer that a wider intermediate (x87's
// 80-bit registers) would leave just below it. These hold in every build,
// 32-bit ones included.
#include "geometry/geometry.h"

#include "core/status.h"
#include "support/geometry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <vector>

TEST(DoubleRounding, ResizePositionsOnATie) {
    // Source position of each destination position. 3 to 10: position 5 is
    // 5 x 0.3 + 0.5, exactly 2 in double. 11 to 6: position 3 is
    // 3 x (11 / 6) + 0.5, exactly 6 in double.
    struct Case {
        const char *name;
        int from, to;
        std::vector<int> take;
    };
    const Case cases[] = {
        {"3 to 10", 3, 10, {0, 0, 1, 1, 1, 2, 2, 2, 2, 2}},
        {"11 to 6", 11, 6, {0, 2, 4, 6, 7, 9}},
    };
    for (const Case &c : cases) {
        tt::Bytes numbered;
        for (int i = 0; i < c.from; ++i)
            numbered.push_back(static_cast<uint8_t>(i));
        // One row across, then one column down: columns and rows alike.
        for (bool across : {true, false}) {
            tt::Pic pic;
            tt::make_picture(pic.get(), across ? c.from : 1, across ? 1 : c.from, 8, numbered);
            ASSERT_EQ(pic_resize(pic.get(), across ? c.to : 1, across ? 1 : c.to), PicStatus::ok)
                << c.name;
            const tt::Bytes bytes = tt::pixel_bytes(pic.get());
            EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), c.take)
                << c.name << (across ? " across" : " down");
        }
    }
}

TEST(DoubleRounding, RotationCanvasAndPlaces) {
    // tan 45 degrees is 0.9999999999999999 in double: 4 + t and 4 t + 1 both
    // round to 5, and so does 1 + t in a row position. Each source pixel
    // (numbered from 1) lands at (row, column) and again one column to the
    // right when that is inside the canvas; nothing else is written.
    struct Place {
        int row, col;
    };
    struct Case {
        const char *name;
        int width, height;
        double degrees;
        int new_width, new_height;
        std::vector<Place> places; // source pixels in row order
    };
    const Case cases[] = {
        {"4x1 at 45", 4, 1, 45.0, 5, 5, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {"1x4 at 45", 1, 4, 45.0, 5, 5, {{0, 0}, {2, 0}, {3, 1}, {4, 2}}},
        {"4x1 at 89.9", 4, 1, 89.9, 576, 2292, {{2291, 0}, {1718, 1}, {1145, 2}, {572, 3}}},
        {"1x4 at 89.9", 1, 4, 89.9, 2292, 576, {{572, 0}, {573, 572}, {574, 1145}, {575, 1718}}},
    };
    for (const Case &c : cases) {
        tt::Bytes numbered;
        for (size_t i = 0; i < c.places.size(); ++i)
            numbered.push_back(static_cast<uint8_t>(i + 1));
        tt::Pic pic;
        tt::make_picture(pic.get(), c.width, c.height, 8, numbered);
        ASSERT_EQ(pic_rotate_angle(pic.get(), c.degrees), PicStatus::ok) << c.name;
        EXPECT_EQ(pic->width, c.new_width) << c.name;
        EXPECT_EQ(pic->height, c.new_height) << c.name;
        if (pic->width != c.new_width || pic->height != c.new_height) continue;
        const size_t w = static_cast<size_t>(c.new_width);
        tt::Bytes want(w * static_cast<size_t>(c.new_height), 0);
        for (size_t i = 0; i < c.places.size(); ++i) {
            const size_t at =
                static_cast<size_t>(c.places[i].row) * w + static_cast<size_t>(c.places[i].col);
            want[at] = numbered[i];
            if (static_cast<size_t>(c.places[i].col) + 1 < w) want[at + 1] = numbered[i];
        }
        const tt::Bytes have = tt::pixel_bytes(pic.get());
        size_t same = 0;
        while (same < have.size() && have[same] == want[same])
            ++same;
        EXPECT_EQ(same, have.size())
            << c.name << ": first difference at row " << same / w << " column " << same % w;
    }
}
