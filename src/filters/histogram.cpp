#include "filters/filters.h"

#include "core/parallel.h"
#include "filters/frame.h"

#include <cstring>

namespace {
// A bin is a cut only when it counts more pixels than this.
constexpr int histogram_floor = 50;

// Counts the grey level (r + g + b) / 3 of `pixels` pixels. Four interleaved
// counts, so that runs of equal pixels do not wait on one counter; summed at
// the end.
void count_grey(const unsigned char *p, size_t pixels, int counts[256]) {
    int part[4][256] = {};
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
        counts[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
}

} // namespace

void pic_histogram(const PicRecord *pic, int histogram[pic_histogram_entries]) {
    std::memset(histogram, 0, sizeof(int) * 256);
    FilterFrame f;
    if (filter_frame(pic, &f).ok()) {
        // Counts per band of rows, added in band order.
        const int bands = pic_band_count(f.height, static_cast<int64_t>(f.row));
        int counts[pic_max_bands][256];
        (void)pic_parallel_rows(f.height, bands, [&](const PicBand &band) {
            const unsigned char *p = pic->pixels + static_cast<size_t>(band.begin) * f.row;
            const size_t pixels = static_cast<size_t>(band.end - band.begin) * f.row / 3;
            count_grey(p, pixels, counts[band.index]);
        });
        for (int band = 0; band < bands; ++band)
            for (int b = 0; b < 256; ++b)
                histogram[b] += counts[band][b];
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
