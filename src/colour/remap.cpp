// Palette remap: every pixel becomes the index of the nearest of the first
// `count` palette entries, with no table and no error spreading.
//
// The answer for a colour is what a plain walk over the entries gives
// (pal_nearest): the smallest squared distance, the lowest index on a tie,
// and index 0 when no entry is closer than 100,000. Two things make it
// cheaper without changing it:
// - the colour cube is cut into 32 x 32 x 32 cells of 8 x 8 x 8 colours, and
//   each cell, the first time a pixel falls in it, gets the list of entries
//   that can be nearest to any colour in it (made from the list of its group
//   of 2 x 2 x 2 cells, made in turn from its block's of 4 x 4 x 4); a colour
//   is then searched over its cell's list only, four entries at a time, or
//   all at once from the cell's lanes when it has five to eight. A
//   cell whose list is long keeps instead a table of answers for its 512
//   colours, each filled by the plain walk when first asked. So the order of
//   a picture's colours no longer matters: two colours taking turns in one
//   cache slot cost a short list or a table look-up each. What is left is a
//   palette packed so tightly that most cells have long lists: each new
//   colour then costs a walk over a dozen entries, more once the 1,024
//   tables are taken; and noise, where nearly every cell is built;
// - answers are kept in a direct-mapped cache keyed by the whole colour,
//   since pictures repeat their colours a great deal; a hit is the answer
//   that the search gave for that very colour.
#include "colour/colour.h"
#include "colour/colour_internal.h"

#include "core/alloc.h"
#include "core/parallel.h"
#include "core/record.h"
#include "core/simd.h"
#include "core/status.h"

#include <cstring>

#if TIVRA_SSE2
#include <emmintrin.h>
#endif

namespace {

// Cache slots hold (colour << 8) | index. All ones marks an empty slot; it
// is also what white mapped to index 255 would store, so that one answer is
// never kept and simply searched again.
constexpr uint32_t remap_empty = 0xFFFFFFFFu;

// Slots: about one per pixel, between 2^10 and 2^20 (4 MiB). Past that the
// hit rate of photographs barely grows.
int remap_cache_bits(int64_t pixels) {
    int bits = 10;
    while (bits < 20 && (int64_t{1} << bits) < pixels)
        ++bits;
    return bits;
}

// The slot of a colour is made of the low bits of its channels (7, 7 and 6
// of them for 2^20 slots). Neighbouring pixels have near colours, which then
// sit in near slots, often in one cache line: a hashed slot would send each
// look-up to a different line of a table too large for the processor's
// caches. Colours that share a slot differ in their high bits, so they are
// seldom wanted at the same time.
struct RemapSlots {
    unsigned shift_r, shift_g;
    uint32_t mask_r, mask_g, mask_b;
};

RemapSlots remap_slots(int bits) {
    const int bits_r = bits / 3 + (bits % 3 > 0 ? 1 : 0);
    const int bits_g = bits / 3 + (bits % 3 > 1 ? 1 : 0);
    const int bits_b = bits / 3;
    return {static_cast<unsigned>(bits_g + bits_b), static_cast<unsigned>(bits_b),
            (1u << bits_r) - 1, (1u << bits_g) - 1, (1u << bits_b) - 1};
}

inline uint32_t remap_slot(const RemapSlots &slots, const unsigned char *px) {
    return (px[0] & slots.mask_r) << slots.shift_r | (px[1] & slots.mask_g) << slots.shift_g |
           (px[2] & slots.mask_b);
}

// The cell grid. A cell's state is n below cell_list when its list is in
// lanes n, cell_list | its list length (at most list_slots) otherwise,
// cell_table | n when its answers are in table n, cell_walk when its list is
// long and every table is taken (its colours then walk its block's list), or
// cell_unbuilt before its first pixel. Blocks of 4 x 4 x 4 cells (32 x 32 x
// 32 colours) keep the entries that can be an answer anywhere in them, and
// so do groups of 2 x 2 x 2 cells (16 x 16 x 16 colours) while they have at
// most group_slots: a cell's list is made from its group's, or its block's
// when the group's is long, and long cells walk their block's list.
constexpr int grid_cells = 1 << 15;
constexpr int grid_groups = 1 << 12;
constexpr int grid_blocks = 1 << 9;
constexpr int group_slots = 40;
constexpr int list_slots = 12;
constexpr int table_from = 6;
constexpr int short_list = 3; // walked one entry at a time
constexpr int answer_tables = 1024;
constexpr uint16_t cell_list = 0x8000;
constexpr uint16_t cell_table = 0x9000;
constexpr uint16_t cell_walk = 0xFFFE;
constexpr uint16_t cell_unbuilt = 0xFFFF;

struct RemapAnswers {
    uint64_t known[8]; // one bit per colour of the cell
    unsigned char index[512];
    int list_length; // of the cell's list; longer than list_slots: its block's list is walked
};

// A cell's list of five to eight entries, ready to be measured against a
// colour of the cell all at once, in one cache line: for entry k, with f its
// offset from the cell's low corner and q the colour's, the distance squared
// is |f|^2 - 2 f.q + |q|^2, so the least of |f|^2 - 2 f.q is the nearest
// entry. Per lane in 16 bits: twice f per channel, and |f|^2 less the least
// |f|^2 of the list, held at 22,000 at most: 2 f.q is at most 10,710 either
// way, so the least sum is at most that (the entry with the least |f|^2 has
// 0 there), and an entry held there (11,290 at least) is never nearest.
// Lanes past the list hold 32,767. Lanes are in the list's order, which is
// index order: the first least lane is the lowest index.
struct alignas(64) RemapLanes {
    int16_t base[8];
    int16_t r[8], g[8], b[8];
};
constexpr int lanes_from = 5;
constexpr int lanes_held = 22000;

struct RemapGrid {
    const PicRecord *pic;
    int count;
    RemapAnswers *tables;       // answer_tables of them
    RemapLanes *lanes;          // grid_cells, taken in turn as cells are built
    uint16_t *state;            // grid_cells
    unsigned char *lists;       // list_slots per cell
    uint32_t words[256];        // the entries as words (remap_word)
    uint16_t *group_length;     // grid_groups; cell_unbuilt before first use
    unsigned char *group_lists; // group_slots per group
    uint16_t *block_length;     // grid_blocks; cell_unbuilt before first use
    unsigned char *block_lists; // 256 per block
    int tables_used;
    int lanes_used;
};

constexpr size_t remap_grid_bytes =
    alignof(RemapLanes) + answer_tables * sizeof(RemapAnswers) + grid_cells * sizeof(RemapLanes) +
    grid_cells * sizeof(uint16_t) + size_t{grid_cells} * list_slots +
    grid_groups * (sizeof(uint16_t) + group_slots) + grid_blocks * sizeof(uint16_t) +
    size_t{grid_blocks} * 256;

static_assert(list_slots % 4 == 0, "cell lists are walked four entries at a time");
static_assert(grid_cells <= cell_list && cell_list + list_slots < cell_table &&
                  (cell_table & (answer_tables - 1)) == 0 &&
                  cell_table + answer_tables <= cell_walk,
              "every cell's lanes, list length and table have a state of their own");

static_assert(remap_grid_bytes % 8 == 0, "bands' blocks stay 8-byte aligned");

// A palette entry as a word: red, green, blue and index from the low byte
// up.
inline uint32_t remap_word(const PicRecord *pic, int index) {
    const unsigned char *e = pic->palette[index];
    return uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 |
           static_cast<uint32_t>(index) << 24;
}

// Lays the grid out in `block` (remap_grid_bytes, 8-byte aligned).
RemapGrid remap_grid(unsigned char *block, const PicRecord *pic, int count) {
    RemapGrid grid{};
    grid.pic = pic;
    grid.count = count;
    unsigned char *at = block + (-reinterpret_cast<uintptr_t>(block) & (alignof(RemapLanes) - 1));
    grid.lanes = reinterpret_cast<RemapLanes *>(at);
    at += grid_cells * sizeof(RemapLanes);
    grid.tables = reinterpret_cast<RemapAnswers *>(at);
    at += answer_tables * sizeof(RemapAnswers);
    grid.state = reinterpret_cast<uint16_t *>(at);
    at += grid_cells * sizeof(uint16_t);
    grid.group_length = reinterpret_cast<uint16_t *>(at);
    at += grid_groups * sizeof(uint16_t);
    grid.block_length = reinterpret_cast<uint16_t *>(at);
    at += grid_blocks * sizeof(uint16_t);
    grid.lists = at;
    at += size_t{grid_cells} * list_slots;
    grid.group_lists = at;
    at += size_t{grid_groups} * group_slots;
    grid.block_lists = at;
    for (int i = 0; i < 256; ++i)
        grid.words[i] = remap_word(pic, i);
    std::memset(grid.state, 0xFF, grid_cells * sizeof(uint16_t));
    std::memset(grid.group_length, 0xFF, grid_groups * sizeof(uint16_t));
    std::memset(grid.block_length, 0xFF, grid_blocks * sizeof(uint16_t));
    return grid;
}

inline int remap_cell(const unsigned char *px) {
    return (px[0] >> 3) << 10 | (px[1] >> 3) << 5 | px[2] >> 3;
}

// An entry seen from the low corner of a box: its offset there per channel,
// and the square of that offset's length.
struct RemapSeen {
    int offset[3];
    int norm;
    int index;
};

// Whether entry `a` beats entry `b` at every colour of the box from the low
// corner to that plus `span`: nearer, or as near with the lower index. b's
// distance less a's is linear in the colour, so its least value over the
// box is at a corner: b's norm less a's, less 2 x span per channel where b's
// offset is the larger.
inline bool beats_everywhere(const RemapSeen &a, const RemapSeen &b, int span) {
    int above = 0;
    for (int c = 0; c < 3; ++c) {
        const int k = b.offset[c] - a.offset[c];
        above += k > 0 ? k : 0;
    }
    const int least = b.norm - a.norm - 2 * span * above;
    return least > 0 || (least == 0 && a.index < b.index);
}

#if TIVRA_SSE2
// Lane by lane, the lesser of a and b (32-bit lanes, signed).
inline __m128i remap_least32(__m128i a, __m128i b) {
    const __m128i less = _mm_cmplt_epi32(b, a);
    return _mm_or_si128(_mm_and_si128(less, b), _mm_andnot_si128(less, a));
}

// The least of the four lanes: the upper two against the lower two, then the
// second against the first (the byte shift takes a constant).
inline int remap_least_lane(__m128i v) {
    v = remap_least32(v, _mm_srli_si128(v, 8));
    v = remap_least32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

// Per entry of eight, r^2 + g^2 + b^2: entries 0 to 3 in `low`, 4 to 7 in
// `high`.
struct RemapSquares {
    __m128i low, high;
};

inline RemapSquares remap_squares(__m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rg_low = _mm_unpacklo_epi16(r, g), rg_high = _mm_unpackhi_epi16(r, g);
    const __m128i b_low = _mm_unpacklo_epi16(b, zero), b_high = _mm_unpackhi_epi16(b, zero);
    return {_mm_add_epi32(_mm_madd_epi16(rg_low, rg_low), _mm_madd_epi16(b_low, b_low)),
            _mm_add_epi32(_mm_madd_epi16(rg_high, rg_high), _mm_madd_epi16(b_high, b_high))};
}

// The entries of `from` that survive the bound and the beaters (see
// remap_candidates), as positions in `from` into `kept`, in order, with
// how each is seen from the box into `seen`; returns how many. Eight
// entries at a time, keeping what one at a time (below, for builds without
// SSE2) keeps: distances are sums of squares of 16-bit differences, each
// summed in 32 bits; the nearest entry to a point is the least of distance
// x 256 + k, so the first of equals, as in the plain walk.
int remap_kept(const PicRecord *pic, const unsigned char *from, int n, const int low[3], int span,
               int *kept, RemapSeen *seen) {
    const int lanes = (n + 7) / 8 * 8; // at most 256
    alignas(16) int16_t colour[3][256];
    alignas(16) int32_t near[256], norm[256], index[256], beaten[256];
    // Lanes past n repeat the last entry: as near as it everywhere, with a
    // higher k, so never the first nearest, and never kept.
    for (int k = 0; k < lanes; ++k) {
        const int from_k = from[k < n ? k : n - 1];
        const unsigned char *e = pic->palette[from_k];
        for (int c = 0; c < 3; ++c)
            colour[c][k] = static_cast<int16_t>(e[c]);
        index[k] = from_k;
        beaten[k] = 0;
    }
    const __m128i zero = _mm_setzero_si128();
    __m128i lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        lo[c] = _mm_set1_epi16(static_cast<short>(low[c]));
        hi[c] = _mm_set1_epi16(static_cast<short>(low[c] + span));
    }
    const __m128i none = _mm_set1_epi32(0x7FFFFFFF);
    __m128i bound_v = none, centre_v = none, corner_v[8];
    for (__m128i &v : corner_v)
        v = none;
    auto keyed = [](const RemapSquares &d, __m128i k_low, __m128i k_high) {
        return remap_least32(_mm_or_si128(_mm_slli_epi32(d.low, 8), k_low),
                             _mm_or_si128(_mm_slli_epi32(d.high, 8), k_high));
    };
    for (int k = 0; k < lanes; k += 8) {
        __m128i below[3], above[3], gap[3], reach[3], twice_off[3];
        for (int c = 0; c < 3; ++c) {
            const __m128i e = _mm_load_si128(reinterpret_cast<const __m128i *>(colour[c] + k));
            below[c] = _mm_sub_epi16(lo[c], e);
            above[c] = _mm_sub_epi16(e, hi[c]);
            gap[c] = _mm_max_epi16(_mm_max_epi16(below[c], above[c]), zero);
            reach[c] = _mm_max_epi16(_mm_sub_epi16(zero, below[c]), _mm_sub_epi16(zero, above[c]));
            twice_off[c] = _mm_sub_epi16(above[c], below[c]);
        }
        const RemapSquares d_near = remap_squares(gap[0], gap[1], gap[2]);
        const RemapSquares d_norm = remap_squares(below[0], below[1], below[2]);
        _mm_store_si128(reinterpret_cast<__m128i *>(near + k), d_near.low);
        _mm_store_si128(reinterpret_cast<__m128i *>(near + k + 4), d_near.high);
        _mm_store_si128(reinterpret_cast<__m128i *>(norm + k), d_norm.low);
        _mm_store_si128(reinterpret_cast<__m128i *>(norm + k + 4), d_norm.high);
        const RemapSquares d_far = remap_squares(reach[0], reach[1], reach[2]);
        bound_v = remap_least32(bound_v, remap_least32(d_far.low, d_far.high));
        const __m128i k_low = _mm_setr_epi32(k, k + 1, k + 2, k + 3);
        const __m128i k_high = _mm_add_epi32(k_low, _mm_set1_epi32(4));
        centre_v =
            remap_least32(centre_v, keyed(remap_squares(twice_off[0], twice_off[1], twice_off[2]),
                                          k_low, k_high));
        for (int at = 0; at < 8; ++at) {
            const RemapSquares d = remap_squares((at & 4) != 0 ? above[0] : below[0],
                                                 (at & 2) != 0 ? above[1] : below[1],
                                                 (at & 1) != 0 ? above[2] : below[2]);
            corner_v[at] = remap_least32(corner_v[at], keyed(d, k_low, k_high));
        }
    }
    const int bound = remap_least_lane(bound_v);
    // The beaters to try, each once: the centre's nearest, then the corners'.
    int beaters[9] = {remap_least_lane(centre_v) & 0xFF};
    int beater_count = 1;
    for (const __m128i &v : corner_v) {
        const int corner = remap_least_lane(v) & 0xFF;
        bool known = false;
        for (int b = 0; b < beater_count; ++b)
            known = known || beaters[b] == corner;
        if (!known) beaters[beater_count++] = corner;
    }
    // Beaten by beater b at every colour of the box (beats_everywhere): the
    // offsets' differences are the colours'.
    const __m128i twice_span = _mm_set1_epi32(2 * span); // (2 x span, 0) as 16-bit pairs
    for (int b = 0; b < beater_count; ++b) {
        const int at = beaters[b];
        __m128i own[3];
        for (int c = 0; c < 3; ++c)
            own[c] = _mm_set1_epi16(colour[c][at]);
        const __m128i own_norm = _mm_set1_epi32(norm[at]);
        const __m128i own_index = _mm_set1_epi32(index[at]);
        const __m128i own_k = _mm_set1_epi32(at);
        for (int k = 0; k < lanes; k += 8) {
            __m128i above = zero;
            for (int c = 0; c < 3; ++c) {
                const __m128i e = _mm_load_si128(reinterpret_cast<const __m128i *>(colour[c] + k));
                above = _mm_add_epi16(above, _mm_max_epi16(_mm_sub_epi16(e, own[c]), zero));
            }
            const __m128i aboves[2] = {_mm_unpacklo_epi16(above, zero),
                                       _mm_unpackhi_epi16(above, zero)};
            for (int h = 0; h < 2; ++h) {
                const int first = k + 4 * h;
                const __m128i least = _mm_sub_epi32(
                    _mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(norm + first)),
                                  own_norm),
                    _mm_madd_epi16(aboves[h], twice_span));
                const __m128i lower = _mm_cmpgt_epi32(
                    _mm_load_si128(reinterpret_cast<const __m128i *>(index + first)), own_index);
                const __m128i beats =
                    _mm_or_si128(_mm_cmpgt_epi32(least, zero),
                                 _mm_and_si128(_mm_cmpeq_epi32(least, zero), lower));
                const __m128i itself = _mm_cmpeq_epi32(
                    _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(first)), own_k);
                __m128i *mark = reinterpret_cast<__m128i *>(beaten + first);
                _mm_store_si128(
                    mark, _mm_or_si128(_mm_load_si128(mark), _mm_andnot_si128(itself, beats)));
            }
        }
    }
    int found = 0;
    for (int k = 0; k < n; ++k) {
        if (near[k] > bound || near[k] >= 100000 || beaten[k] != 0) continue;
        kept[found++] = k;
        for (int c = 0; c < 3; ++c)
            seen[k].offset[c] = colour[c][k] - low[c];
        seen[k].norm = norm[k];
        seen[k].index = index[k];
    }
    return found;
}
#else
// remap_kept, one entry at a time.
int remap_kept(const PicRecord *pic, const unsigned char *from, int n, const int low[3], int span,
               int *kept, RemapSeen *seen) {
    int near[256];
    int bound = 0x7FFFFFFF;
    int centre_best = 0x7FFFFFFF, centre = 0;
    int corner_best[8], corner[8] = {};
    for (int &d : corner_best)
        d = 0x7FFFFFFF;
    for (int k = 0; k < n; ++k) {
        const unsigned char *e = pic->palette[from[k]];
        int d_near = 0, d_far = 0, d_centre = 0;
        int ends[3][2];
        for (int c = 0; c < 3; ++c) {
            const int below = low[c] - e[c], above = e[c] - (low[c] + span);
            const int gap = below > 0 ? below : above > 0 ? above : 0;
            const int reach =
                e[c] - low[c] > low[c] + span - e[c] ? e[c] - low[c] : low[c] + span - e[c];
            const int twice_off = 2 * e[c] - (2 * low[c] + span);
            d_near += gap * gap;
            d_far += reach * reach;
            d_centre += twice_off * twice_off;
            ends[c][0] = below * below;
            ends[c][1] = above * above;
            seen[k].offset[c] = -below;
        }
        seen[k].norm = ends[0][0] + ends[1][0] + ends[2][0];
        seen[k].index = from[k];
        near[k] = d_near;
        if (d_far < bound) bound = d_far;
        if (d_centre < centre_best) {
            centre_best = d_centre;
            centre = k;
        }
        for (int at = 0; at < 8; ++at) {
            const int d = ends[0][at >> 2] + ends[1][at >> 1 & 1] + ends[2][at & 1];
            if (d < corner_best[at]) {
                corner_best[at] = d;
                corner[at] = k;
            }
        }
    }
    // The beaters to try, each once: the centre's nearest, then the corners'.
    int beaters[9] = {centre};
    int beater_count = 1;
    for (int at = 0; at < 8; ++at) {
        bool known = false;
        for (int b = 0; b < beater_count; ++b)
            known = known || beaters[b] == corner[at];
        if (!known) beaters[beater_count++] = corner[at];
    }
    int found = 0;
    for (int k = 0; k < n; ++k) {
        if (near[k] > bound || near[k] >= 100000) continue;
        bool beaten = false;
        for (int b = 0; b < beater_count && !beaten; ++b)
            beaten = beaters[b] != k && beats_everywhere(seen[beaters[b]], seen[k], span);
        if (!beaten) kept[found++] = k;
    }
    return found;
}
#endif

// The entries of `from` (n of them, in index order) that are nearest to, or
// tie with the nearest of, some colour of the box from `low` to `low` +
// `span`, into `out` in index order; returns how many. Such an entry is no
// farther from that colour than the entry whose farthest point of the box
// is nearest (`bound`), so its nearest point of the box is within `bound`
// too. Entries at 100,000 or more from the whole box can never be chosen.
// Of the others, an entry that another beats at every colour of the box
// (nearer, or as near with a lower index) is never the answer: first each
// is tried against the entries nearest the box's centre and its corners
// (where entries lie along a line, as greys do, those beat every entry
// beyond the ends of the answers), then, when many are left, against each
// other. An entry beaten by one that is itself left off is beaten by
// whatever beat that one, so dropping them as they are found is sound. This
// keeps the lists short where entries crowd, seen from near or far. A plain
// walk over the list gives pal_nearest's answer.
int remap_candidates(const PicRecord *pic, const unsigned char *from, int n, const int low[3],
                     int span, unsigned char *out) {
    if (n == 0) return 0;
    int kept[256];
    RemapSeen seen[256];
    int found = remap_kept(pic, from, n, low, span, kept, seen);
    if (found > list_slots) {
        bool dropped[256] = {};
        for (int k = 0; k < found; ++k)
            for (int m = 0; m < found && !dropped[k]; ++m)
                if (m != k && !dropped[m] && beats_everywhere(seen[kept[m]], seen[kept[k]], span))
                    dropped[k] = true;
        int length = 0;
        for (int k = 0; k < found; ++k)
            if (!dropped[k]) kept[length++] = kept[k];
        found = length;
    }
    for (int k = 0; k < found; ++k)
        out[k] = from[kept[k]];
    return found;
}

// The nearest entry of a list by a plain walk. Distance and index in one
// key: the least key is the nearest entry, the lowest index on a tie, and
// index 0 when none is under 100,000. No branch on the distances, which a
// noisy picture makes unforeseeable.
inline int remap_walk(const PicRecord *pic, const unsigned char *list, int n,
                      const unsigned char *px) {
    int best = 100000 << 8;
    for (int k = 0; k < n; ++k) {
        const unsigned char *e = pic->palette[list[k]];
        const int dr = e[0] - px[0], dg = e[1] - px[1], db = e[2] - px[2];
        const int key = (dr * dr + dg * dg + db * db) << 8 | list[k];
        best = key < best ? key : best;
    }
    return best & 0xFF;
}

// remap_walk over a cell's list (n entries, a multiple of four; a list is
// padded with copies of its last entry, which change no least key): the same
// keys, four entries at a time.
inline int remap_walk_cell(const uint32_t *words, const unsigned char *list, int n,
                           const unsigned char *px) {
#if TIVRA_SSE2
    const __m128i zero = _mm_setzero_si128();
    // The index byte's lane is masked off after the subtraction, so it adds
    // nothing to the distance.
    const __m128i pixel = _mm_setr_epi16(px[0], px[1], px[2], 0, px[0], px[1], px[2], 0);
    const __m128i colour = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    __m128i best = _mm_set1_epi32(100000 << 8);
    for (int k = 0; k < n; k += 4) {
        const __m128i w = _mm_setr_epi32(
            static_cast<int>(words[list[k]]), static_cast<int>(words[list[k + 1]]),
            static_cast<int>(words[list[k + 2]]), static_cast<int>(words[list[k + 3]]));
        const __m128i d01 = _mm_and_si128(_mm_sub_epi16(_mm_unpacklo_epi8(w, zero), pixel), colour);
        const __m128i d23 = _mm_and_si128(_mm_sub_epi16(_mm_unpackhi_epi8(w, zero), pixel), colour);
        // Per entry red^2 + green^2 and blue^2, side by side.
        const __m128 s01 = _mm_castsi128_ps(_mm_madd_epi16(d01, d01));
        const __m128 s23 = _mm_castsi128_ps(_mm_madd_epi16(d23, d23));
        const __m128i distance =
            _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 8), _mm_srli_epi32(w, 24));
        best = remap_least32(best, key);
    }
    return remap_least_lane(best) & 0xFF;
#else
    int best = 100000 << 8;
    for (int k = 0; k < n; ++k) {
        const uint32_t w = words[list[k]];
        const int dr = static_cast<int>(w & 0xFF) - px[0];
        const int dg = static_cast<int>(w >> 8 & 0xFF) - px[1];
        const int db = static_cast<int>(w >> 16 & 0xFF) - px[2];
        const int key = (dr * dr + dg * dg + db * db) << 8 | static_cast<int>(w >> 24);
        best = key < best ? key : best;
    }
    return best & 0xFF;
#endif
}

inline int remap_block_of(int cell) {
    return (cell >> 12) << 6 | (cell >> 7 & 7) << 3 | (cell >> 2 & 7);
}

// The list of a block of cells, made from the whole palette the first time.
const unsigned char *remap_block_list(RemapGrid &grid, int block, int *length) {
    unsigned char *list = grid.block_lists + size_t{static_cast<size_t>(block)} * 256;
    if (grid.block_length[block] == cell_unbuilt) {
        unsigned char all[256];
        for (int i = 0; i < grid.count; ++i)
            all[i] = static_cast<unsigned char>(i);
        const int low[3] = {(block >> 6) * 32, (block >> 3 & 7) * 32, (block & 7) * 32};
        grid.block_length[block] =
            static_cast<uint16_t>(remap_candidates(grid.pic, all, grid.count, low, 31, list));
    }
    *length = grid.block_length[block];
    return list;
}

// The list of a group of cells, made from its block's the first time; its
// block's when it would be longer than group_slots.
const unsigned char *remap_group_list(RemapGrid &grid, int cell, int *length) {
    const int group = (cell >> 11) << 8 | (cell >> 6 & 15) << 4 | (cell >> 1 & 15);
    unsigned char *list = grid.group_lists + size_t{static_cast<size_t>(group)} * group_slots;
    if (grid.group_length[group] == cell_unbuilt) {
        int from_length = 0;
        const unsigned char *from = remap_block_list(grid, remap_block_of(cell), &from_length);
        const int low[3] = {(group >> 8) * 16, (group >> 4 & 15) * 16, (group & 15) * 16};
        unsigned char found[256];
        const int n = remap_candidates(grid.pic, from, from_length, low, 15, found);
        if (n <= group_slots) std::memcpy(list, found, static_cast<size_t>(n));
        grid.group_length[group] = static_cast<uint16_t>(n <= group_slots ? n : cell_walk);
    }
    if (grid.group_length[group] == cell_walk)
        return remap_block_list(grid, remap_block_of(cell), length);
    *length = grid.group_length[group];
    return list;
}

// Fills a cell's lanes from its list when the list has five to eight
// entries and every colour of the cell has an entry nearer than 100,000
// (then no colour there answers index 0 for want of one): some entry's
// farthest corner of the cell is nearer than that.
bool remap_lanes_built(RemapGrid &grid, int cell, const unsigned char *list, int length) {
    // One set of lanes per cell at most, so there are always enough.
#if TIVRA_SSE2
    if (length < lanes_from || length > 8) return false;
    const int low[3] = {(cell >> 10) * 8, (cell >> 5 & 31) * 8, (cell & 31) * 8};
    int norm[8];
    int least = 0x7FFFFFFF, nearest_far = 0x7FFFFFFF;
    RemapLanes lanes{};
    int16_t *twice[3] = {lanes.r, lanes.g, lanes.b};
    for (int k = 0; k < length; ++k) {
        const unsigned char *e = grid.pic->palette[list[k]];
        int far = 0;
        norm[k] = 0;
        for (int c = 0; c < 3; ++c) {
            const int f = e[c] - low[c];
            const int reach = f > 7 - f ? f : 7 - f;
            twice[c][k] = static_cast<int16_t>(2 * f);
            norm[k] += f * f;
            far += reach * reach;
        }
        least = norm[k] < least ? norm[k] : least;
        nearest_far = far < nearest_far ? far : nearest_far;
    }
    if (nearest_far >= 100000) return false;
    for (int k = 0; k < 8; ++k) {
        const int above = k < length ? norm[k] - least : 32767;
        lanes.base[k] = static_cast<int16_t>(k >= length          ? 32767
                                             : above < lanes_held ? above
                                                                  : lanes_held);
    }
    grid.lanes[grid.lanes_used] = lanes;
    grid.state[cell] = static_cast<uint16_t>(grid.lanes_used++);
    return true;
#else
    (void)grid, (void)cell, (void)list, (void)length;
    return false;
#endif
}

uint16_t remap_build_cell(RemapGrid &grid, int cell) {
    int from_length = 0;
    const unsigned char *from = remap_group_list(grid, cell, &from_length);
    const int low[3] = {(cell >> 10) * 8, (cell >> 5 & 31) * 8, (cell & 31) * 8};
    unsigned char found[256];
    const int length = remap_candidates(grid.pic, from, from_length, low, 7, found);
    if (length > 0 && length <= list_slots) {
        unsigned char *list = grid.lists + size_t{static_cast<size_t>(cell)} * list_slots;
        for (int k = 0; k < (length + 3) / 4 * 4; ++k)
            list[k] = found[k < length ? k : length - 1];
    }
    if (remap_lanes_built(grid, cell, found, length)) return grid.state[cell];
    uint16_t state = static_cast<uint16_t>(cell_list | length);
    // Lists of more than table_from entries take a table while there are
    // any: a colour asked again is then looked up, not walked again.
    if (length > table_from) {
        if (grid.tables_used < answer_tables) {
            RemapAnswers &table = grid.tables[grid.tables_used];
            std::memset(table.known, 0, sizeof table.known);
            table.list_length = length;
            state = static_cast<uint16_t>(cell_table | grid.tables_used++);
        } else if (length > list_slots) {
            state = cell_walk;
        }
    }
    grid.state[cell] = state;
    return state;
}

// The nearest entry of a cell with lanes (see RemapLanes).
inline int remap_walk_lanes(const RemapGrid &grid, int cell, int at, const unsigned char *px) {
#if TIVRA_SSE2
    const RemapLanes &lanes = grid.lanes[at];
    // The list's eight indices, asked for at once beside the lanes.
    uint64_t indices = 0;
    std::memcpy(&indices, grid.lists + size_t{static_cast<size_t>(cell)} * list_slots, 8);
    auto lane = [](const int16_t *v) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(v));
    };
    const __m128i r = lane(lanes.r), g = lane(lanes.g), b = lane(lanes.b);
    const __m128i dot = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(static_cast<short>(px[0] & 7))),
                      _mm_mullo_epi16(g, _mm_set1_epi16(static_cast<short>(px[1] & 7)))),
        _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(px[2] & 7))));
    const __m128i key = _mm_sub_epi16(lane(lanes.base), dot);
    __m128i least = _mm_min_epi16(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm_min_epi16(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm_min_epi16(least, _mm_shufflelo_epi16(least, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm_shuffle_epi32(_mm_shufflelo_epi16(least, 0), 0);
    const unsigned first = static_cast<unsigned>(
        __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(key, least)))));
    // Lane n's mask bits are 2n and 2n + 1; its index is byte n.
    return static_cast<int>(indices >> (first * 4) & 0xFF);
#else
    (void)grid, (void)cell, (void)at, (void)px;
    return 0;
#endif
}

inline int remap_walk_list(const RemapGrid &grid, int cell, int length, const unsigned char *px) {
    const unsigned char *list = grid.lists + size_t{static_cast<size_t>(cell)} * list_slots;
    return length <= short_list ? remap_walk(grid.pic, list, length, px)
                                : remap_walk_cell(grid.words, list, (length + 3) & ~3, px);
}

// A cell not yet built, or one whose answers are in a table or its block's
// list.
[[gnu::noinline]] int remap_nearest_rest(RemapGrid &grid, int cell, const unsigned char *px) {
    uint16_t state = grid.state[cell];
    if (state == cell_unbuilt) state = remap_build_cell(grid, cell);
    if (state < cell_list) return remap_walk_lanes(grid, cell, state, px);
    if (state < cell_table) return remap_walk_list(grid, cell, state - cell_list, px);
    // A list too long for the cell's slots is walked as its block's list.
    auto walk_long = [&](const unsigned char *px_) {
        int length = 0;
        const unsigned char *block = remap_block_list(grid, remap_block_of(cell), &length);
        return remap_walk(grid.pic, block, length, px_);
    };
    if (state == cell_walk) return walk_long(px);
    RemapAnswers &table = grid.tables[state - cell_table];
    const int at = (px[0] & 7) << 6 | (px[1] & 7) << 3 | (px[2] & 7);
    const uint64_t bit = uint64_t{1} << (at & 63);
    if ((table.known[at >> 6] & bit) == 0) {
        const int answer = table.list_length <= list_slots
                               ? remap_walk_list(grid, cell, table.list_length, px)
                               : walk_long(px);
        table.index[at] = static_cast<unsigned char>(answer);
        table.known[at >> 6] |= bit;
    }
    return table.index[at];
}

inline int remap_nearest(RemapGrid &grid, const unsigned char *px) {
    const int cell = remap_cell(px);
    const uint16_t state = grid.state[cell];
    if (state < cell_list) return remap_walk_lanes(grid, cell, state, px);
    return state < cell_table ? remap_walk_list(grid, cell, state - cell_list, px)
                              : remap_nearest_rest(grid, cell, px);
}

// The answer cache and how well it is doing. Where it seldom answers (a
// noisy picture, nearly every pixel a new colour) each look-up is a trip to
// memory that costs more than the cell's short list, so it is left out but
// for every 256th pixel, which keeps measuring it: once 8 in 256 of those
// hit again, every pixel uses it again.
struct RemapCache {
    uint32_t *slots;
    RemapSlots layout;
    bool bypass = false;
    unsigned passed = 0; // pixels since the last try while bypassing
    int tried = 0, hits = 0;
};

inline int remap_answer(RemapGrid &grid, RemapCache &cache, const unsigned char *px) {
    if (cache.bypass && (++cache.passed & 255) != 0) return remap_nearest(grid, px);
    if (++cache.tried == 256) {
        cache.bypass = cache.hits < 8;
        cache.tried = cache.hits = 0;
    }
    const uint32_t colour = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
    uint32_t &slot = cache.slots[remap_slot(cache.layout, px)];
    if (slot != remap_empty && slot >> 8 == colour) {
        ++cache.hits;
        return static_cast<int>(slot & 0xFF);
    }
    const int index = remap_nearest(grid, px);
    slot = colour << 8 | static_cast<uint32_t>(index);
    return index;
}

} // namespace

int pal_nearest(const PicRecord *pic, int r, int g, int b, int count) {
    if (count > 256) count = 256;
    int best = 100000;
    int best_index = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char *e = pic->palette[i];
        const int dr = e[0] - r, dg = e[1] - g, db = e[2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return best_index;
}

PicResult pic_remap(PicRecord *pic, const unsigned char *palette, int count) {
    const int bits = pic->bits;
    if (PicResult s = pic_check(pic, {1, 4, 8, 24}); !s.ok()) return s;
    pic->scratch = nullptr;
    pic_progress(pic, 15, 100);
    int64_t pixel_count = 0;
    int64_t total = 0; // also the progress total: fits an int
    if (PicResult s = pic_size_mul(pic->width, pic->height, &pixel_count); !s.ok()) return s;
    if (PicResult s = pic_size_mul(pixel_count, 3, &total); !s.ok()) return s;

    // All the blocks (the cache and the cell grid share one) are asked for
    // before any failure is reported. A 24-bit picture is mapped over its
    // own buffer (pixel i's index lands at byte i, at or before its colour),
    // so it needs no output block.
    // Row bands each have a cache and a grid of their own, the cache sized
    // for the band's pixels; one band when the budget has no room for more.
    PicBuffer output, cache_block, rgb_block;
    PicResult got_output;
    if (bits != 24) got_output = output.allocate(static_cast<size_t>(pixel_count));
    int bands = pic_band_count(pic->height, int64_t{pic->width} * 8);
    int cache_bits = 0;
    size_t cache_bytes = 0;
    PicResult got_cache;
    for (;; bands = 1) {
        // The bands' caches together no larger than one band's would be.
        cache_bits = remap_cache_bits(pixel_count / bands);
        while (cache_bits > 10 && (int64_t{bands} << cache_bits) > (int64_t{1} << 20))
            --cache_bits;
        cache_bytes = (size_t{1} << cache_bits) * sizeof(uint32_t);
        got_cache =
            cache_block.allocate(static_cast<size_t>(bands) * (cache_bytes + remap_grid_bytes));
        if (got_cache.ok() || bands == 1) break;
    }
    PicResult got_rgb;
    if (bits != 24) got_rgb = rgb_block.allocate(static_cast<size_t>(total));
    if (const PicResult got = pic_first_failure(got_output, pic_first_failure(got_cache, got_rgb));
        !got.ok())
        return got;
    unsigned char *rgb = bits != 24 ? rgb_block.get() : pic->pixels;
    if (bits != 24) pic_expand_into(pic, rgb, false);
    if (palette != nullptr) std::memmove(pic->palette, palette, sizeof pic->palette);
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    const RemapSlots slots = remap_slots(cache_bits);

    const int width = pic->width;
    const int height = pic->height;
    const int progress_total = static_cast<int>(total);
    // A 24-bit picture's indices land in its own buffer: each band's at the
    // start of its own rows, moved down into place in band order afterwards.
    const bool in_place = bits == 24;
    unsigned char *const indices = in_place ? pic->pixels : output.get();
    const PicResult done = pic_parallel_rows(height, bands, [&](const PicBand &band) {
        unsigned char *block =
            cache_block.get() + static_cast<size_t>(band.index) * (cache_bytes + remap_grid_bytes);
        auto *cache = reinterpret_cast<uint32_t *>(block);
        std::memset(cache, 0xFF, cache_bytes);
        RemapCache answers{cache, slots};
        RemapGrid grid = remap_grid(block + cache_bytes, pic, count);
        const int64_t first = int64_t{band.begin} * width;
        unsigned char *out = indices + (in_place ? first * 3 : first);
        const auto progress = pic->progress;
        const bool per_pixel = progress != nullptr && band.whole();
        for (int y = band.begin; y < band.end; ++y, out += width) {
            const int64_t row_start = int64_t{y} * width;
            const unsigned char *px = rgb + row_start * 3;
            for (int x = 0; x < width; ++x, px += 3) {
                if (per_pixel) progress(static_cast<int>((row_start + x) * 3), progress_total);
                out[x] = static_cast<unsigned char>(remap_answer(grid, answers, px));
            }
            if (progress != nullptr && !band.whole() && band.lead())
                progress(static_cast<int>(int64_t{y + 1} * width * 3 * band.count), progress_total);
        }
    });
    if (!done.ok()) return done;
    for (int i = 1; in_place && i < bands; ++i) {
        const PicBand band = pic_band(height, bands, i);
        const int64_t first = int64_t{band.begin} * width;
        std::memmove(indices + first, indices + first * 3,
                     static_cast<size_t>(int64_t{band.end - band.begin} * width));
    }

    if (bits != 24) {
        pic_free(pic->pixels);
        pic->pixels = output.release();
    }
    pic->bits = 8;
    pic->colours = 256;
    return PicStatus::ok;
}
