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

// The AVX2 stage's room (x86/pool.cpp): the pool entries' candidates by
// branch (cost, words as x86/targets.h's candidates hold them, target
// index); the cheapest candidates, in order of place, that the choice
// picks from (at most list_room); the predictors among them by an
// open-addressed table, sample, least cost and 1 + place in the list (0:
// empty, as
// every entry is between stages), and the entries set; the threshold the
// next stage starts its choice from.
inline constexpr int list_room = 512;
inline constexpr int list_table_bits = 10;
static_assert((1 << list_table_bits) >= 2 * list_room, "the list's table keeps room");
struct pool_lanes {
    using by_entry = std::array<std::uint32_t, max_pool>;
    using by_list = std::array<std::uint32_t, list_room + 8>;
    struct table_entry {
        std::int32_t sample;
        std::uint32_t cost;
        std::uint32_t slot;
    };
    alignas(32) std::array<by_entry, candidates_per_survivor> cost;
    alignas(32) std::array<std::array<by_entry, candidates_per_survivor>, 2> word;
    alignas(32) std::array<by_entry, candidates_per_survivor> target;
    alignas(32) by_list list_cost;
    alignas(32) std::array<by_list, 2> list_word;
    alignas(32) by_list list_target;
    alignas(32) by_list rep_cost;
    std::array<table_entry, std::size_t{1} << list_table_bits> table;
    std::array<std::uint16_t, list_room> used;
    std::uint32_t guess;
};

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
    pool_lanes lanes;
};

}  // namespace adpcm_trellis
