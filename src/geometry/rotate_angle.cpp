// pic_rotate_angle: tilt by 0 to 90 degrees (exclusive) with two shears.
// Row y is pushed right by trunc(y t) columns and column x lifted so that
// source pixel (x, y) lands in destination row trunc(t (width - x) + y),
// column x + trunc(y t), with t = tan(angle). The canvas grows to
// trunc(t height + width) x trunc(t width + height) and starts as zero bytes.
// Each pixel is written twice, at its place and one column to the right, to
// fill the single-pixel gaps the truncations leave; a later write replaces an
// earlier one. A second write that would pass the last column of its row is
// dropped rather than spilling into the next row.
#include "geometry/geometry.h"
#include "geometry/geometry_internal.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The source is walked in bands of rows and, within a band, in tiles of
// columns, so that the rows a tile writes to stay in the processor's caches
// (one source row alone reaches t x width destination rows). Two writes can
// land on one byte only when their pixels lie neither left-below nor
// right-above each other, and such pairs keep their row-by-row order under
// this walk: the later write still wins. Threads share the destination
// rows: each walks the source in the same order and writes only into its own
// band of rows, so every byte sees the same writes in the same order.
constexpr int band_rows = 32;

// A pixel at its place and, unless it is the row's last, one to the right.
template <int Bpp> inline void put_twice(unsigned char *d, const unsigned char *s, bool second) {
    for (int k = 0; k < Bpp; ++k)
        d[k] = s[k];
    if (second)
        for (int k = 0; k < Bpp; ++k)
            d[Bpp + k] = s[k];
}
constexpr size_t tile_columns = 256;

template <int Bpp>
void rotate_shear(const PicRecord *pic, unsigned char *dst, const double *lift, double t,
                  int new_width, const PicBand &band) {
    const size_t src_row = static_cast<size_t>(pic->width) * Bpp;
    const size_t dst_row = static_cast<size_t>(new_width) * Bpp;
    const size_t last_col = static_cast<size_t>(new_width) - 1;
    const auto first = static_cast<size_t>(band.begin);
    const auto last = static_cast<size_t>(band.end);
    std::memset(dst + first * dst_row, 0, (last - first) * dst_row);
    const size_t width = static_cast<size_t>(pic->width);
    for (int y0 = 0; y0 < pic->height; y0 += band_rows) {
        const int y1 = pic->height - y0 > band_rows ? y0 + band_rows : pic->height;
        if (!band.whole() && band.lead()) pic_progress(pic, y0, pic->height);
        for (size_t x0 = 0; x0 < width; x0 += tile_columns) {
            const size_t x1 = width - x0 > tile_columns ? x0 + tile_columns : width;
            // The rows of this tile that can land in the band's rows: lift
            // falls from lift[x0] to lift[x1 - 1], and a row more on each
            // side covers the rounding of lift + y. Each write is checked
            // against the band all the same.
            int ylo = y0, yhi = y1;
            if (!band.whole()) {
                const double lo = static_cast<double>(band.begin) - lift[x0] - 1.0;
                const double hi = static_cast<double>(band.end) - lift[x1 - 1] + 1.0;
                ylo = static_cast<int>(std::clamp(std::floor(lo), double(y0), double(y1)));
                yhi = static_cast<int>(std::clamp(std::ceil(hi), double(y0), double(y1)));
            }
            for (int y = ylo; y < yhi; ++y) {
                if (x0 == 0 && band.whole()) pic_progress(pic, y, pic->height);
                const unsigned char *in = pic->pixels + static_cast<size_t>(y) * src_row;
                const double fy = static_cast<double>(y);
                const size_t shift = static_cast<size_t>(fy * t);
                for (size_t x = x0; x < x1; ++x) {
                    const size_t r = static_cast<size_t>(lift[x] + fy);
                    const size_t col = x + shift;
                    // The first write always lies inside the canvas; checked all the same.
                    if (r < first || r >= last || col > last_col) continue;
                    put_twice<Bpp>(dst + r * dst_row + col * Bpp, in + x * Bpp, col < last_col);
                }
            }
        }
    }
}

} // namespace

namespace {

// The canvas of a tilt by `degrees`, and t = tan(angle).
struct ShearCanvas {
    double t = 0.0;
    int width = 0;
    int height = 0;
};

// The size alone: the picture and the angle are checked before.
PicResult shear_canvas(const PicRecord *pic, double degrees, ShearCanvas *canvas) {
    const double t = std::tan(degrees * 3.141592653589793 / 180.0);
    const int width = pic->width, height = pic->height;
    const double new_width_f = t * height + width;
    const double new_height_f = t * width + height;
    // The double test keeps the conversion defined; the sizes are tested
    // again as the integers converted, which are what the canvas uses.
    constexpr double int_limit = 2147483648.0;
    if (!(new_width_f < int_limit && new_height_f < int_limit)) return pic_too_large();
    const int64_t wide = static_cast<int64_t>(new_width_f);
    const int64_t high = static_cast<int64_t>(new_height_f);
    if (wide > INT32_MAX || high > INT32_MAX) return pic_too_large();
    canvas->t = t;
    canvas->width = static_cast<int>(wide);
    canvas->height = static_cast<int>(high);
    return PicStatus::ok;
}

// lift[x] = t (width - x), the same product for every row.
void fill_lift(double *lift, int width, double t) {
    for (int x = 0; x < width; ++x)
        lift[x] = t * static_cast<double>(width - x);
}

// The plan from lift[] (see pic_shear_rows_ready) into plan->steps, which
// holds width + height entries; false where it is declined.
bool plan_from_lift(const PicRecord *pic, const ShearCanvas &canvas, const double *lift,
                    PicShearRows *plan) {
    const int width = pic->width, height = pic->height;
    // The largest sum is below lift[0] + height; half its unit in the last
    // place bounds the rounding of every sum.
    const double largest = lift[0] + static_cast<double>(height);
    const double margin = std::ldexp(1.0, std::ilogb(largest) - 52);
    int32_t *rise = plan->steps.as<int32_t>();
    int32_t *push = rise + width;
    for (int x = 0; x < width; ++x) {
        const double whole = std::floor(lift[x]);
        const double fraction = lift[x] - whole;
        if (fraction != 0.0 && (fraction < margin || 1.0 - fraction < margin)) return false;
        rise[x] = static_cast<int32_t>(whole);
    }
    for (int y = 0; y < height; ++y) {
        const double fy = static_cast<double>(y);
        push[y] = static_cast<int32_t>(static_cast<size_t>(fy * canvas.t));
    }
    plan->single_steps = true;
    for (int x = 1; x < width; ++x)
        if (rise[x - 1] - rise[x] > 1) plan->single_steps = false;
    for (int y = 1; y < height; ++y)
        if (push[y] - push[y - 1] > 1) plan->single_steps = false;
    plan->width = canvas.width;
    plan->height = canvas.height;
    return true;
}

} // namespace

PicResult pic_rotate_angle(PicRecord *pic, double degrees) {
    if (pic == nullptr) return PicStatus::bad_argument;
    if (geo_pixel_bytes(pic->bits) == 0) return {PicStatus::unsupported_depth, pic->bits};
    if (!(degrees >= 0.0 && degrees < 90.0)) return PicStatus::bad_argument;
    if (PicResult s = geo_check_source(pic, {4, 8, 24}); !s.ok()) return s;
    ShearCanvas canvas;
    if (PicResult s = shear_canvas(pic, degrees, &canvas); !s.ok()) return s;
    const double t = canvas.t;
    const int width = pic->width;
    const int new_width = canvas.width;
    const int new_height = canvas.height;
    const int bpp = geo_pixel_bytes(pic->bits);
    PicBuffer buffer, lift_block;
    // Each band clears its own rows before writing them.
    const int64_t dst_row = pic_row_bytes(pic->bits, new_width);
    if (PicResult s = buffer.allocate(new_height, dst_row, 0); !s.ok()) return s;
    // lift[x] = t (width - x), the same product for every row.
    if (PicResult s = lift_block.allocate(width, static_cast<int64_t>(sizeof(double)), 0); !s.ok())
        return s;
    unsigned char *dst = buffer.get();
    double *lift = lift_block.as<double>();
    fill_lift(lift, width, t);

    const int bands = pic_band_count(new_height, dst_row);
    // Made canvas row by row where a plan can be made (its table is
    // small; without it the scatter below needs nothing more): the source
    // rows' reports come first, as the rows are made in canvas order.
    PicShearRows plan;
    if (plan.steps.allocate(int64_t{width} + pic->height, static_cast<int64_t>(sizeof(int32_t)), 0)
            .ok() &&
        plan_from_lift(pic, canvas, lift, &plan)) {
        for (int y = 0; y < pic->height; ++y)
            pic_progress(pic, y, pic->height);
        const PicRowsView view = pic_rows_view(pic);
        const PicResult done = pic_parallel_rows(new_height, bands, [&](const PicBand &band) {
            pic_shear_rows(pic, view, plan, band.begin, int64_t{band.end} - band.begin,
                           dst + static_cast<size_t>(band.begin) * static_cast<size_t>(dst_row));
        });
        if (!done.ok()) return done;
        geo_install(pic, buffer, new_width, new_height);
        return PicStatus::ok;
    }
    const PicResult done = pic_parallel_rows(new_height, bands, [&](const PicBand &band) {
        if (bpp == 3)
            rotate_shear<3>(pic, dst, lift, t, new_width, band);
        else
            rotate_shear<1>(pic, dst, lift, t, new_width, band);
    });
    if (!done.ok()) return done;
    geo_install(pic, buffer, new_width, new_height);
    return PicStatus::ok;
}

// Row by row, source pixel (x, y) lands in row trunc(lift[x] + y). Where
// every lift is a whole number, or its fraction stays further from 0 and 1
// than the rounding of any sum lift[x] + y can move it, that row is
// trunc(lift[x]) + y exactly: each canvas row r then takes, for each column
// x, the one source row r - trunc(lift[x]). Those rows rise with x, so
// walking x upwards makes the writes in the operation's own order and the
// later one still wins. A plan is declined where a fraction comes closer.
bool pic_shear_rows_ready(const PicRecord *pic, double degrees, int64_t also_held,
                          PicShearRows *plan) {
    // The checks of shear_canvas, on a picture that may still be in a file.
    if (geo_pixel_bytes(pic->bits) == 0 || !(degrees >= 0.0 && degrees < 90.0) ||
        !geo_shape_ok(pic, {4, 8, 24}))
        return false;
    ShearCanvas canvas;
    if (!shear_canvas(pic, degrees, &canvas).ok()) return false;
    const int width = pic->width, height = pic->height;
    const int64_t canvas_row = pic_row_bytes(pic->bits, canvas.width);
    int64_t held = 0, lifts = 0, steps = 0;
    if (!pic_buffer_bytes(canvas.height, canvas_row, also_held, &held).ok() ||
        !pic_buffer_bytes(width, static_cast<int64_t>(sizeof(double)), 0, &lifts).ok() ||
        !pic_buffer_bytes(int64_t{width} + height, static_cast<int64_t>(sizeof(int32_t)), 0, &steps)
             .ok())
        return false;
    if (!geo_room_for(held + 2 * lifts + steps, canvas_row)) return false;
    PicBuffer lift_block;
    if (!lift_block.allocate(width, static_cast<int64_t>(sizeof(double)), 0).ok()) return false;
    if (!plan->steps.allocate(int64_t{width} + height, static_cast<int64_t>(sizeof(int32_t)), 0)
             .ok())
        return false;
    fill_lift(lift_block.as<double>(), width, canvas.t);
    return plan_from_lift(pic, canvas, lift_block.as<double>(), plan);
}

namespace {

// Columns of the source walked together down a batch of canvas rows. A
// source row's bytes under such a tile are met again in the next t x tile
// canvas rows, so walking the tile down the batch before moving right keeps
// the source rows it reads in the first-level cache. Within each canvas row
// the tiles still come in rising x, so the later write still wins.
constexpr size_t shear_tile = 64;
// Source rows fetched ahead of their first use.
constexpr int64_t shear_ahead = 8;

// The first x at or after `x` whose source row r - rise[x] is at least
// `least` (rise falls as x grows).
size_t first_reaching(const int32_t *rise, size_t x, size_t end, int64_t r, int64_t least) {
    while (x < end) {
        const size_t mid = x + (end - x) / 2;
        if (r - rise[mid] >= least)
            end = mid;
        else
            x = mid + 1;
    }
    return x;
}

// Where every lift and push step is at most 1, neighbouring pixels of a
// canvas row land one or two columns apart, and the second write of each
// fills the gap: a row's writes cover one run of columns, and only the
// columns outside it need clearing. Columns x0 .. x1 - 1 of the source, as
// canvas row `r`'s own pixels, clear only where nothing lands.
template <int Bpp>
void clear_outside(unsigned char *row, const int32_t *rise, const int32_t *push, size_t width,
                   int64_t height, size_t last_col, int64_t r) {
    const size_t xa = first_reaching(rise, 0, width, r, 0);
    const size_t xb = first_reaching(rise, xa, width, r, height);
    const size_t row_bytes = (last_col + 1) * Bpp;
    if (xa == xb) {
        std::memset(row, 0, row_bytes);
        return;
    }
    const size_t left = xa + static_cast<size_t>(push[r - rise[xa]]);
    const size_t right = (xb - 1) + static_cast<size_t>(push[r - rise[xb - 1]]) + 1;
    std::memset(row, 0, std::min(left, last_col + 1) * Bpp);
    if (right < last_col) std::memset(row + (right + 1) * Bpp, 0, (last_col - right) * Bpp);
}

template <int Bpp>
void shear_rows(const PicRecord *pic, PicRowsView src, const PicShearRows &plan, int64_t first,
                int64_t count, unsigned char *out) {
    const size_t out_row = static_cast<size_t>(plan.width) * Bpp;
    const size_t last_col = static_cast<size_t>(plan.width) - 1;
    const auto width = static_cast<size_t>(pic->width);
    const auto height = static_cast<int64_t>(pic->height);
    const int32_t *rise = plan.steps.as<int32_t>();
    const int32_t *push = rise + width;
    if (plan.single_steps)
        for (int64_t r = first; r < first + count; ++r)
            clear_outside<Bpp>(out + static_cast<size_t>(r - first) * out_row, rise, push, width,
                               height, last_col, r);
    else
        std::memset(out, 0, static_cast<size_t>(count) * out_row);
    // A pixel may be moved as four bytes where the fourth, spilling into
    // the next column, is written again by the next pixel: not for the
    // last pixel of a run, nor near the row's end.
    const bool spill = plan.single_steps;
    const unsigned char *base = src.base;
    for (size_t x0 = 0; x0 < width; x0 += shear_tile) {
        const size_t x1 = std::min(width, x0 + shear_tile);
        // Source rows r - rise[x] rise with x: in the tile they run from
        // r - rise[x0] to r - rise[x1 - 1].
        const int64_t lo = std::max(first, int64_t{rise[x1 - 1]});
        const int64_t hi = std::min(first + count, int64_t{rise[x0]} + height);
        // Where column x of canvas row r is read: r rows down from
        // base + from[x].
        ptrdiff_t from[shear_tile];
        for (size_t x = x0; x < x1; ++x)
            from[x - x0] = static_cast<ptrdiff_t>(x * Bpp) - ptrdiff_t{rise[x]} * src.stride;
        for (int64_t r = lo; r < hi; ++r) {
            unsigned char *row = out + static_cast<size_t>(r - first) * out_row;
            const unsigned char *down = base + static_cast<ptrdiff_t>(r) * src.stride;
            // Each canvas row reaches one source row further down at the
            // tile's right end: ask for that row's bytes a few rows ahead,
            // where no prefetcher guesses them.
            if (const int64_t ahead = r + shear_ahead - rise[x1 - 1]; ahead < height) {
                const unsigned char *next = base + static_cast<ptrdiff_t>(ahead) * src.stride;
                for (size_t b = x0 * Bpp; b < x1 * Bpp; b += 64)
                    __builtin_prefetch(next + b);
                __builtin_prefetch(next + x1 * Bpp - 1);
            }
            // The columns whose source row is inside the source.
            size_t x = first_reaching(rise, x0, x1, r, 0);
            const size_t end = first_reaching(rise, x, x1, r, height);
            if (spill)
                for (; x + 1 < end; ++x) {
                    const size_t col = x + static_cast<size_t>(push[r - rise[x]]);
                    if (col + 2 > last_col) break;
                    if constexpr (Bpp == 3) {
                        uint32_t px;
                        std::memcpy(&px, down + from[x - x0], 4);
                        std::memcpy(row + col * 3, &px, 4);
                        std::memcpy(row + col * 3 + 3, &px, 4);
                    } else {
                        const uint16_t px = static_cast<uint16_t>(down[from[x - x0]] * 0x101u);
                        std::memcpy(row + col, &px, 2);
                    }
                }
            for (; x < end; ++x) {
                const size_t col = x + static_cast<size_t>(push[r - rise[x]]);
                // The first write always lies inside the canvas; checked all the same.
                if (col > last_col) continue;
                put_twice<Bpp>(row + col * Bpp, down + from[x - x0], col < last_col);
            }
        }
    }
}

} // namespace

void pic_shear_rows(const PicRecord *pic, PicRowsView source, const PicShearRows &plan,
                    int64_t first, int64_t count, unsigned char *out) {
    if (geo_pixel_bytes(pic->bits) == 3)
        shear_rows<3>(pic, source, plan, first, count, out);
    else
        shear_rows<1>(pic, source, plan, first, count, out);
}
