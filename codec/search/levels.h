// The search's levels: one row each, checked at compile time. Level 0 is
// the greedy encoder; every level above keeps every survivor that the
// level below keeps, and more, so that no level searches less than the one
// under it.
#pragma once

#include <array>
#include <cstddef>

#include "adpcm.h"

namespace adpcm_trellis {

// How many survivors a level keeps per step index, and so which step runs.
enum policy : int {
    // The path of least error that ends at each index.
    one_per_index = 0,
    // The best two or four per index whose predictors differ: paths
    // at one index but apart in predictor follow different futures.
    two_per_index = 1,
    four_per_index = 2,
    policy_count = 3,
};

// Internal linkage, as in common/coder.h: the AVX2 files' copies (out of
// line at -O0) must not stand in for the portable files'.
namespace {  // NOLINT(cert-dcl59-cpp)
constexpr int slots_of(policy p) { return 1 << static_cast<int>(p); }
}  // namespace
inline constexpr int max_slots = slots_of(four_per_index);

struct level_row {
    // Step indices the window holds, and how many of them lie below the
    // best survivor's: the index climbs by up to 8 in one sample but falls
    // by 1, so the window reaches further up than down.
    int width;
    int below;
    policy survivors;
    // Samples of look-ahead that place the window before an attack: when
    // the next sample lies at least attack_steps steps of the best
    // survivor's index from its predictor, the window follows the survivor
    // whose cost plus half the squared error of a greedy continuation over
    // the next `ahead` samples is least (only the real cost accumulates),
    // so that the step can rise in time; otherwise, and with 0, the
    // cheapest survivor.
    int ahead;
    // A block's search (every step index alive at the header's sample):
    // how many of the samples after the header are extended from survivors
    // at every step index 0..88, the window then placed as above. Where a
    // block starts, the step its signal needs is not known yet, and a
    // window placed on the cheapest survivor of so few samples can leave
    // out the one that pays over the block; a stream, which starts from a
    // given index, never starts wide. 1: the first sample alone, from the
    // header's survivors.
    int wide;
    // A pool beside the per-index survivors: the `pool` cheapest
    // candidates of a stage whose predictors differ, whatever their step
    // index, each with its own index (search/pool_extend.h), those the
    // stage keeps at their index already left out: a path that ranks low
    // at its own index can still be among the cheapest of all, and the
    // per-index slots alone would drop it. 0: no pool.
    int pool;
};

inline constexpr int max_ahead = 8;

// The most pool entries a row keeps: their ids follow the per-index ones in
// a link's id bits (search/trellis.h).
inline constexpr int max_pool = 192;

// The look-ahead key runs only before an attack: elsewhere the cheapest
// survivor places the window about as well (docs/performance.md), and the
// key's chain is the longest part of a narrow extension.
inline constexpr int attack_steps = 2;

inline constexpr int max_level = ADPCM_SEARCH_MAX_LEVEL;
inline constexpr int index_count = 89;

// Level 0 (width 0) is the greedy encoder and has no row of its own to
// search with.
inline constexpr std::array<level_row, max_level + 1> levels = {{
    {0, 0, one_per_index, 0, 1, 0},
    {7, 3, one_per_index, 1, 1, 0},
    {15, 4, one_per_index, 1, 1, 0},
    {15, 4, two_per_index, 1, 1, 0},
    {15, 4, two_per_index, 2, 1, 0},
    {16, 4, four_per_index, 2, 1, 0},
    {18, 4, four_per_index, 2, 1, 0},
    {20, 5, four_per_index, 2, 4, 0},
    {20, 5, four_per_index, 4, 4, 0},
    {20, 5, four_per_index, 8, 4, 0},
}};

// The most samples a block's search starts wide: its first decision
// boundary (search/driver.cpp) then marks a narrow window.
inline constexpr int max_wide = 32;

// Each row inside the index range with a survivor below and above the
// best; each level's window contains the one under it (as many below, as
// many above) with at least as many survivors per index and at least as
// much look-ahead, as wide a start and as large a pool (which only the
// four-per-index policy keeps), and searches more
// than it: a wider window, more survivors per index, the same window placed
// by a longer look-ahead, a wider start or a larger pool.
consteval bool valid_levels() {
    for (std::size_t l = 1; l < levels.size(); ++l) {
        const level_row &r = levels[l];
        const level_row &under = levels[l - 1];
        if (r.width < 2 || r.width > index_count || r.below < 0 || r.below >= r.width ||
            r.ahead < 0 || r.ahead > max_ahead || r.wide < 1 || r.wide > max_wide || r.pool < 0 ||
            r.pool > max_pool || (r.pool != 0 && r.survivors != four_per_index)) {
            return false;
        }
        if (l == 1) {
            continue;
        }
        const bool contains =
            r.below >= under.below && r.width - r.below >= under.width - under.below;
        const bool more = r.width > under.width ||
                          slots_of(r.survivors) > slots_of(under.survivors) ||
                          r.ahead > under.ahead || r.wide > under.wide || r.pool > under.pool;
        if (!contains || slots_of(r.survivors) < slots_of(under.survivors) ||
            r.ahead < under.ahead || r.wide < under.wide || r.pool < under.pool || !more) {
            return false;
        }
    }
    return levels[0].width == 0 && levels[0].pool == 0;
}
static_assert(valid_levels(), "levels must nest and climb");

namespace {  // NOLINT(cert-dcl59-cpp)

constexpr int clamp_level(int level) {
    return level < 0 ? 0 : (level > max_level ? max_level : level);
}

constexpr const level_row &row_of(int level) {
    return levels[static_cast<std::size_t>(clamp_level(level))];
}

}  // namespace

}  // namespace adpcm_trellis
