// The shared pool's layout: the pool's survivors of one sample and the
// scratch its stage chooses them in (search/pool_extend.h, and each path's
// kernel of it). Beside the per-index survivors of search/trellis.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "search/levels.h"
#include "search/trellis.h"

namespace adpcm_trellis {

// The pool's survivors after one sample, cheapest first: count of them.
struct pool_layer {
    std::array<std::int32_t, max_pool> predictor;
    std::array<std::uint32_t, max_pool> cost;
    std::array<std::uint8_t, max_pool> index;
    int count;
};

// The candidates one survivor makes: group 0's two nearest, then the
// nearer sign of each of groups 1..4, branches 0..5.
inline constexpr int candidates_per_survivor = 6;
inline constexpr int max_candidates =
    (max_slots * index_count + max_pool) * candidates_per_survivor;

// A candidate's place, which orders candidates of one cost
// (search/pool_extend.h): the window's by slot, then branch, then parent
// index from the window's low one; then the pool's by branch, then entry.
inline constexpr int window_places = max_slots * candidates_per_survivor * padded_count;
// Internal linkage, as in common/coder.h.
namespace {  // NOLINT(cert-dcl59-cpp)
constexpr int window_place(int slot, int branch, int offset) {
    return (slot * candidates_per_survivor + branch) * padded_count + offset;
}
constexpr int pool_place(int branch, int entry) {
    return window_places + branch * max_pool + entry;
}
}  // namespace
// A candidate's place, below its cost in its key.
inline constexpr int order_bits = 12;
inline constexpr int place_count = 1 << order_bits;
static_assert(window_places + candidates_per_survivor * max_pool <= place_count,
              "a candidate's place fits its key");

// The table of predictors a choice has taken: twice the most it takes.
inline constexpr int taken_bits = 9;
inline constexpr std::uint32_t taken_size = 1U << taken_bits;
static_assert(taken_size >= 2 * max_pool, "the taken table keeps room");

// One stage's candidates, for the portable choice of the pool: each
// one's key (its cost above its place), and by place its sample, link and
// target index, and the predictors the choice has taken (those of stamp
// `stamp`). Zeroed before its first use.
struct pool_scratch {
    struct taken_entry {
        std::int32_t sample;
        std::uint32_t stamp;
    };
    std::array<std::uint64_t, max_candidates> key;
    std::array<std::int32_t, place_count> sample;
    std::array<link, place_count> links;
    std::array<std::uint8_t, place_count> index;
    std::array<taken_entry, taken_size> taken;
    std::uint32_t stamp;
    int count;
};

}  // namespace adpcm_trellis
