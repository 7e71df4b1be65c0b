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
static_assert(window_places + candidates_per_survivor * max_pool <= (1 << order_bits),
              "a candidate's place fits its key");

// The table of predictors a choice has taken: twice the most it takes.
inline constexpr int taken_bits = 9;
inline constexpr std::uint32_t taken_size = 1U << taken_bits;
static_assert(taken_size >= 2 * max_pool, "the taken table keeps room");

// One stage's candidates for the portable choice of the pool
// (search/pool_extend.h): each one's key (its cost, then its place, then
// its number n) and by n its sample, link and target index.
inline constexpr int number_bits = 12;
static_assert(max_candidates <= (1 << number_bits), "a candidate's number fits its key");
struct pool_candidates {
    std::array<std::uint64_t, max_candidates> key;
    std::array<std::int32_t, max_candidates> sample;
    std::array<link, max_candidates> links;
    std::array<std::uint8_t, max_candidates> index;
    int count;
};

// One stage's room in the AVX2 stage (x86/pool.cpp): the pool entries'
// candidates by branch (cost, words as x86/targets.h's candidates hold
// them, target index); the cheapest candidates, in order of place, that
// the choice picks from (at most list_room), and their predictors' costs
// alone; the entries of the table of predictors (pool_scratch) it set.
inline constexpr int list_room = 1280;
struct pool_lanes {
    using by_entry = std::array<std::uint32_t, max_pool>;
    using by_list = std::array<std::uint32_t, list_room + 8>;
    alignas(32) std::array<by_entry, candidates_per_survivor> cost;
    alignas(32) std::array<std::array<by_entry, candidates_per_survivor>, 2> word;
    alignas(32) std::array<by_entry, candidates_per_survivor> target;
    alignas(32) by_list list_cost;
    alignas(32) std::array<by_list, 2> list_word;
    alignas(32) by_list list_target;
    alignas(32) by_list rep_cost;
    std::array<std::uint16_t, list_room> used;
};

// The AVX2 stage's table of the list's predictors, open-addressed: sample
// and 1 + the place in the list of its first candidate (0: empty, as every
// entry is between stages).
inline constexpr int list_table_bits = 11;
// The most predictors a list may hold: at most half the table.
inline constexpr int list_predictors = 1 << (list_table_bits - 1);

// The pool's choice's scratch: one stage's candidates as the portable
// choice or the AVX2 stage keeps them (one stage uses one of the two, and
// keeps nothing of it for the next), the predictors the portable choice
// has taken (those of stamp `stamp`), the AVX2 stage's table and the
// threshold its next stage starts from. Zeroed before its first use.
struct pool_scratch {
    struct taken_entry {
        std::int32_t sample;
        std::uint32_t stamp;
    };
    struct list_entry {
        std::int32_t sample;
        std::uint32_t slot;
    };
    union stage_room {
        pool_candidates candidates;
        pool_lanes lanes;
    };
    // For a single rule's predictors within by_value_count of the least,
    // the table is instead 1 + the place by the predictor's distance from
    // the least (every entry 0 between stages, in either view).
    static constexpr std::size_t table_size = std::size_t{1} << list_table_bits;
    static constexpr std::size_t by_value_count =
        table_size * sizeof(list_entry) / sizeof(std::uint16_t);
    union list_table {
        std::array<list_entry, table_size> by_hash;
        std::array<std::uint16_t, by_value_count> by_value;
    };
    stage_room stage;
    std::array<taken_entry, taken_size> taken;
    std::uint32_t stamp;
    list_table table;
    std::uint32_t guess;
};

// A channel's pool as its trellis holds it: the two layers, the newest at
// layers[newest] beside the per-index survivors' newest, and the scratch
// its stage chooses in, which every channel of a search shares.
struct pool_room {
    pool_layer layers[2];
    pool_scratch *scratch;
};

}  // namespace adpcm_trellis
