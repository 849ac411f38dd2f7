#include "filters/filters.h"

#include "filters/frame.h"

#include <cstring>

namespace {
// A bin is a cut only when it counts more pixels than this.
constexpr int histogram_floor = 50;
}  // namespace

void pic_histogram(const PicRecord *pic, int histogram[pic_histogram_entries]) {
    std::memset(histogram, 0, sizeof(int) * 256);
    FilterFrame f;
    if (filter_frame(pic, &f)) {
        const unsigned char *p = pic->pixels;
        const unsigned char *const end = p + f.total;
        for (; p != end; p += 3) ++histogram[(p[0] + p[1] + p[2]) / 3];
    }
    int low = 255;
    for (int i = 0; i <= 254; ++i) {
        if (histogram[i] > histogram_floor) {
            low = i;
            break;
        }
    }
    int high = 0;
    for (int i = 255; i >= 1; --i) {
        if (histogram[i] > histogram_floor) {
            high = i;
            break;
        }
    }
    histogram[256] = high;
    histogram[257] = low;
}
