// Every operation over every small size and depth with extreme arguments
// (run under the sanitizers), and the neighbourhood filters against a plain
// byte-by-byte model on noisy pictures, so the fast interior rows and the
// checked edge rows must agree.
#include "filters/filters.h"
#include "support/filters.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

// Runs the tone adjustment, sharpen, effects and histogram over widths and heights 1 to 9 at four
// depths, checking status and record shape there rather than pixel values. Exact bytes are the
// second half's job: model() recomputes emboss, relief, sharpen and blur from the untouched
// source, and expect_model() compares the library's result with it. The noise comes from fixed
// seeds, so a failure repeats.
constexpr double inf = std::numeric_limits<double>::infinity();

void make_small(PicRecord *pic, int w, int h, int bits) {
    if (bits == 24)
        ft::rgb_picture(pic, w, h);
    else
        tt::make_picture(pic, w, h, bits);
    // Installed so that the operations also run with a progress callback; the recorded calls are
    // not compared in these tests.
    pic->progress = tt::record_progress;
}

// Other depths are refused and left as they were.
void check_after(const PicRecord *pic, const tt::Snapshot &before, PicResult result,
                 const std::string &what) {
    // The depth comes from the snapshot, so an operation that altered `bits` cannot pick its own
    // check.
    if (before.rec.bits != 24) {
        EXPECT_EQ(result, PicResult(PicStatus::unsupported_depth, before.rec.bits)) << what;
        EXPECT_TRUE(tt::unchanged(pic, before)) << what;
        return;
    }
    // At 24 bits even NaN and effect numbers outside the table must end in ok.
    EXPECT_EQ(result, PicStatus::ok) << what;
    EXPECT_EQ(pic->width, before.rec.width) << what;
    EXPECT_EQ(pic->height, before.rec.height) << what;
    EXPECT_EQ(pic->bits, 24) << what;
    EXPECT_NE(pic->pixels, nullptr) << what;
}

TEST(Sweep, EveryOperationEverySmallSize) {
    struct Tone {
        int red, green, blue, all, contrast, low, high;
    };
    // The rows of extremes would overflow int if two settings such as green and all were simply
    // added; the last row has its low limit above its high one.
    const Tone tones[] = {
        {0, 0, 0, 0, 0, 0, 255},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MAX},
        {INT_MAX, INT_MIN, 0, INT_MIN, INT_MAX, 0, 255},
        {-100, 100, 1000, -1000, -100, 255, 0},
    };
    // 12 and -20 lie past the limits of 9 and -9. The tiny amounts are not zero, yet 1 - 0.1 *
    // amount rounds to exactly 1.
    const double amounts[] = {inf,  -inf, std::nan(""), DBL_MAX, -DBL_MAX, 9.0,     -9.0,
                              12.0, -20,  2.5,          -2.5,    1e-300,   -1e-300, DBL_MIN};
    std::vector<int> effects = {INT_MIN, INT_MAX};
    for (int e = -1; e <= 25; ++e)
        effects.push_back(e);

    for (int bits : {1, 4, 8, 24}) {
        for (int h = 1; h <= 9; ++h) {
            for (int w = 1; w <= 9; ++w) {
                const std::string size =
                    std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bits);
                tt::Pic pic;
                for (const Tone &t : tones) {
                    make_small(pic.get(), w, h, bits);
                    const tt::Snapshot before = tt::snapshot(pic.get());
                    const PicResult result = pic_adjust(pic.get(), t.red, t.green, t.blue, t.all,
                                                        t.contrast, t.low, t.high);
                    check_after(pic.get(), before, result, "adjust " + size);
                }
                for (double a : amounts) {
                    make_small(pic.get(), w, h, bits);
                    const tt::Snapshot before = tt::snapshot(pic.get());
                    const PicResult result = pic_sharpen(pic.get(), a);
                    check_after(pic.get(), before, result,
                                "sharpen " + std::to_string(a) + " " + size);
                }
                for (int e : effects) {
                    make_small(pic.get(), w, h, bits);
                    const tt::Snapshot before = tt::snapshot(pic.get());
                    const PicResult result = pic_effect(pic.get(), e);
                    check_after(pic.get(), before, result,
                                "effect " + std::to_string(e) + " " + size);
                }
                // Starts uninitialised, so pic_histogram must write entry 257 at each depth, not
                // just at 24 bits.
                int histogram[pic_histogram_entries];
                make_small(pic.get(), w, h, bits);
                pic_histogram(pic.get(), histogram);
                EXPECT_EQ(histogram[257], 255) << size; // at most 81 pixels over 3 channels
            }
        }
    }
}

// Plain model: the byte dy rows and dx pixels from byte `pos`, addressed by
// byte offset; past either end of the buffer, the pixel nearest to where it
// was meant to be.
int model_sample(const tt::Bytes &src, int w, int h, long pos, int dy, int dx) {
    const long w3 = 3L * w;
    // Signed arithmetic lets an offset before the buffer show as negative. Inside the buffer a
    // sample may cross into another row: at width 5, two pixels left of pixel 0 in row 3 is pixel
    // 3 of row 2.
    const long at = pos + dy * w3 + dx * 3;
    if (at >= 0 && at < static_cast<long>(src.size())) return src[static_cast<size_t>(at)];
    // Row and column are clamped separately and pos % 3 keeps the channel. At width 1, row 3, a
    // step of (-2, -2) gives offset -3, then row 1 and column -2, which clamps to pixel (0,1).
    long y = pos / w3 + dy, x = pos % w3 / 3 + dx;
    y = std::clamp(y, 0L, static_cast<long>(h - 1));
    x = std::clamp(x, 0L, static_cast<long>(w - 1));
    return src[static_cast<size_t>(y * w3 + x * 3 + pos % 3)];
}

int model_round(double t) {
    // Truncation differs from rounding down only below zero, where the clamp gives 0 either way.
    // Clamping comes before the narrowing to int.
    const long v = static_cast<long>(std::trunc(t + 0.5));
    return static_cast<int>(std::clamp(v, 0L, 255L));
}

tt::Bytes model(const tt::Bytes &src, int w, int h, int effect, double amount) {
    // Samples are read from `src` while results go to `out`, so a filtered byte never feeds a
    // neighbour; skipped border bytes keep their source value.
    tt::Bytes out = src;
    const long w3 = 3L * w;
    for (long pos = 0; pos < static_cast<long>(src.size()); ++pos) {
        const long y = pos / w3, x = pos % w3 / 3;
        const int v = src[static_cast<size_t>(pos)];
        auto s = [&](int dy, int dx) { return model_sample(src, w, h, pos, dy, dx); };
        int r = v;
        if (effect == 17) {
            r = y >= 2 ? std::clamp(v + 127 - s(-2, -2), 0, 255) : v;
        } else if (effect == 18) {
            // Rows above and below add, left and right subtract, so flat areas cancel out: 100 +
            // 30 + 40 - 20 - 10 = 140.
            r = std::clamp(v + s(-2, 0) + s(2, 0) - s(0, -2) - s(0, 2), 0, 255);
        } else if (amount > 0) {
            // A border one pixel wide is kept, so a side shorter than 3 leaves a plain copy.
            if (y < 1 || y > h - 2 || x < 1 || x > w - 2) continue;
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += s(dy, dx);
            // With amount 2.5, centre 100 and eight neighbours of 90, k is 0.25 and the sum 820:
            // (100 - 22.78) / 0.75 = 102.96, stored as 103. An amount of 10 would make the divisor
            // zero.
            const double k = 0.1 * amount;
            r = model_round((v - (sum * k) * (1.0 / 9.0)) / (1 - k));
        } else {
            // Two rows are kept at top and bottom but only one pixel at each side, so samples
            // beside the sides do leave their row.
            if (y < 2 || y > h - 3 || x < 1 || x > w - 2) continue;
            const int s4 = s(-2, -2) + s(-2, 2) + s(2, -2) + s(2, 2);
            // The amount is negative here, so subtracting it adds the samples: at -2.5, centre 100
            // and four of 60 give 3800 / 42 = 90.48.
            r = model_round((32.0 * v - amount * s4) / (32 - 4 * amount));
        }
        out[static_cast<size_t>(pos)] = static_cast<unsigned char>(r);
    }
    return out;
}

// Amounts must stay within -9 to 9: the filter limits them to that range, the model does not.
struct Op {
    int effect; // 17, 18, or -1 for the sharpen filter with `amount`
    double amount;
};

// Runs `op` on a copy of `src` and compares every byte with the model.
void expect_model(const tt::Bytes &src, int w, int h, const Op &op, const char *note = "") {
    tt::Pic pic;
    ft::rgb_picture(pic.get(), w, h, src);
    if (op.effect >= 0)
        EXPECT_EQ(pic_effect(pic.get(), op.effect), PicStatus::ok);
    else
        EXPECT_EQ(pic_sharpen(pic.get(), op.amount), PicStatus::ok);
    const tt::Bytes want = model(src, w, h, op.effect, op.amount);
    const tt::Bytes have = tt::pixel_bytes(pic.get());
    // Stops at the first differing byte, so one faulty filter does not report every byte of a
    // large picture.
    for (size_t i = 0; i < want.size(); ++i) {
        if (have[i] != want[i]) {
            ADD_FAILURE() << "effect " << op.effect << " amount " << op.amount << " " << w << "x"
                          << h << note << " byte " << i << ": have " << int{have[i]} << ", want "
                          << int{want[i]};
            return;
        }
    }
}

// The generator is taken by reference and moves on, so each picture differs; adding or reordering
// sizes changes the later ones.
tt::Bytes noise(std::mt19937 &rng, int w, int h) {
    tt::Bytes src(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (auto &b : src)
        b = static_cast<uint8_t>(rng() & 255);
    return src;
}

TEST(Sweep, NeighbourhoodFiltersMatchAPlainModel) {
    std::mt19937 rng(12345);
    const Op ops[] = {{17, 0}, {18, 0}, {-1, 2.5}, {-1, 9.0}, {-1, 0.3}, {-1, -2.5}, {-1, -9.0}};
    // Heights below 5 give blur no row to change; the larger sizes bring in interior rows beside
    // the edge rows.
    for (int h = 1; h <= 11; ++h) {
        for (int w = 1; w <= 11; ++w) {
            const tt::Bytes src = noise(rng, w, h);
            for (const Op &op : ops)
                expect_model(src, w, h, op);
        }
    }
}

TEST(Sweep, LargePicturesMatchThePlainModel) {
    // Large enough for the filter's lookup tables; then again with the
    // table's memory refused, which must give the same bytes.
    std::mt19937 rng(777);
    const int w = 641, h = 640;
    const tt::Bytes src = noise(rng, w, h);
    for (const Op &op : {Op{-1, 2.5}, Op{-1, 9.0}, Op{-1, -2.5}}) {
        expect_model(src, w, h, op);
        // Must be set before expect_model, which builds its own picture and so uses up the first
        // allocation.
        pic_fail_alloc_at(3); // the picture, the copy, then the table
        expect_model(src, w, h, op, " without table");
        // Clears the request, so the next filter's first run gets its table again.
        pic_fail_alloc_at(0);
    }
}

} // namespace
