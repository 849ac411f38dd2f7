#include "filters/filters.h"

#include "filters/frame.h"

#include <cstring>

namespace {
// A bin is a cut only when it counts more pixels than this.
constexpr int histogram_floor = 50;
} // namespace

void pic_histogram(const PicRecord *pic, int histogram[pic_histogram_entries]) {
    std::memset(histogram, 0, sizeof(int) * 256);
    FilterFrame f;
    if (filter_frame(pic, &f).ok()) {
        // Four interleaved counts, so runs of equal pixels do not wait on
        // one counter; summed at the end.
        int part[4][256] = {};
        const unsigned char *p = pic->pixels;
        const size_t pixels = f.total / 3;
        size_t i = 0;
        for (; i + 4 <= pixels; i += 4, p += 12) {
            ++part[0][(p[0] + p[1] + p[2]) / 3];
            ++part[1][(p[3] + p[4] + p[5]) / 3];
            ++part[2][(p[6] + p[7] + p[8]) / 3];
            ++part[3][(p[9] + p[10] + p[11]) / 3];
        }
        for (; i < pixels; ++i, p += 3)
            ++part[0][(p[0] + p[1] + p[2]) / 3];
        for (int b = 0; b < 256; ++b)
            histogram[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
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
