// The window and its move, the attack test and the look-ahead key's range:
// the per-sample decisions that every path's span kernels make the same way
// (search/span.h, x86/one_per_index.cpp). Shared by the driver and every
// path's kernels.
//
// Internal linkage, as in common/coder.h: each path compiles its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tables.h"
#include "search/levels.h"
#include "search/trellis.h"

namespace adpcm_trellis {
namespace {  // NOLINT(cert-dcl59-cpp)

// The step-index change of a magnitude group: 0 for magnitudes 0..3, then
// 1..4 for 4..7; a group's first magnitude, and its change (unclamped),
// from the coder's own table.
constexpr unsigned group_magnitude(int g) { return g == 0 ? 0U : static_cast<unsigned>(g) + 3U; }
constexpr std::int32_t group_step(int g) { return adpcm_tables::index_table[group_magnitude(g)]; }
static_assert(group_step(0) < 0 && group_step(1) > 0, "group 0 alone falls, and first");
static_assert(padded_count >= index_count + group_step(group_count - 1) + 8,
              "room past the last target");

// The window of width indices from low, and the targets its five groups
// reach; low is in [0, index_count - width].
inline window make_window(int low, int width, int best) {
    const int target_low = low > 0 ? low - 1 : 0;
    const int climb = group_step(group_count - 1);
    const int target_high = low + width + climb < index_count ? low + width + climb : index_count;
    return {low, width, target_low, target_high, best};
}

// The next window's low end after a stage over w: row.below indices under
// the survivor the window follows (at index centre), moved as little as
// needed to hold the best one (at index best) too, so that the cheapest
// path never leaves it, and inside the stage's targets, so that the next
// stage reads only what this one wrote.
inline int next_low(int centre, int best, const window &w, const level_row &row) {
    int low = centre - row.below;
    low = low < best - row.width + 1 ? best - row.width + 1 : low;
    low = low > best ? best : low;
    low = low < w.target_low ? w.target_low : low;
    return low > w.target_high - row.width ? w.target_high - row.width : low;
}

// Whether the next sample is an attack for the best survivor (predictor p
// at step index `index`): at least attack_steps of its step from p.
inline bool is_attack(std::int32_t p, int index, std::int32_t next) {
    const std::int32_t d = next - p;
    return (d < 0 ? -d : d) >=
           attack_steps * adpcm_tables::step_table[static_cast<std::size_t>(index)];
}

// The step indices [low, high) the look-ahead key weighs: the survivors the
// window can be placed on while holding the best (at index best), within
// the stage's targets.
struct key_range {
    int low;
    int high;
};

inline key_range key_range_of(int best, const window &w, const level_row &row) {
    const int first = best - row.width + 1 + row.below;
    const int last = best + row.below + 1;
    return {first < w.target_low ? w.target_low : first,
            last > w.target_high ? w.target_high : last};
}

}  // namespace
}  // namespace adpcm_trellis
