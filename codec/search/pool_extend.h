// The shared pool's portable extension: the per-index survivors of a
// several-per-index policy (per_index_of) and, beside them, a pool of the
// cheapest candidates whose predictors differ, whatever their step index
// (level_row::pool). A template over the target, as the other extensions.
//
// A pool entry carries its own step index; its id is pool_first_id plus
// its place in the pool, and its link sits at that id in the stage's row of
// links, so that a row holds 1 << code_shift links. Every survivor of the window and every pool entry is extended by
// the six candidates of the several-per-index extensions; a candidate goes
// into its target's slots as there (when the target is one of the stage's),
// and every candidate competes for the pool.
//
// The pool: each candidate has a place (place_of: the window's candidates
// by slot, then branch, then parent index, then the pool's by branch, then
// entry, the order in which a vector kernel holds them), and the
// candidates go in order of cost, ties in order of place. Of each predictor
// the first candidate in that order stands for it, and the first `pool` of
// those are taken; of those, the ones whose predictor the stage keeps at
// their index already are left out, so that no path is held twice. The
// pool lists the rest in order of place, not of cost, so that a kernel that
// picks them by a threshold on the costs needs no sort. The order is one
// fixed integer computation, so every path gives the same pool.
//
// The AVX2 stage (x86/pool.cpp) gives the same survivors, pool and order
// without sorting: a threshold on the costs, counted.
//
// Internal linkage, as in common/coder.h: each path compiles its own copy.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "search/pool.h"
#include "search/portable_extend.h"

namespace adpcm_trellis {
namespace {  // NOLINT(cert-dcl59-cpp)

template <int slots, class target>
struct pooled_of {
    using per_index = per_index_of<slots, target>;

    static void offer(pool_scratch &s, const candidate &c, std::uint32_t cost, int parent,
                      int target_index, int place) {
        if (cost == dead) {
            return;
        }
        pool_candidates &k = s.stage.candidates;
        const auto n = static_cast<std::size_t>(k.count++);
        k.key[n] = (std::uint64_t{cost} << (order_bits + number_bits)) |
                   (static_cast<std::uint64_t>(place) << number_bits) | n;
        k.sample[n] = c.sample;
        k.links[n] = make_link(parent, c.code);
        k.index[n] = static_cast<std::uint8_t>(target_index);
    }

    // The six candidates of one survivor (predictor word at step index
    // ui), into their targets' slots where the stage writes them, and
    // offered to the pool, branch k at place + k * place_stride.
    static void from_survivor(layer &to, link *links, pool_scratch &s, const window &w,
                              std::uint32_t base, int parent, std::int32_t word, std::size_t ui,
                              std::int32_t x, int place, int place_stride) {
        const typename target::survivor p(word, ui);
        std::array<candidate, candidates_per_survivor> c{};
        std::array<int, candidates_per_survivor> t{};
        per_index::group_zero(p, x, c[0], c[1]);
        t[0] = next_of[ui][0];
        t[1] = t[0];
        for (unsigned m = 4; m < 8; ++m) {
            c[m - 2] = nearer_sign(p, m, x);
            t[m - 2] = next_of[ui][m - 3];
        }
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (c[k].error == dead) {
                continue;
            }
            if (t[k] >= w.target_low && t[k] < w.target_high) {
                per_index::relax(to, links, c[k], base, parent, t[k]);
            }
            offer(s, c[k], add_saturated(base, c[k].error), parent, t[k],
                  place + static_cast<int>(k) * place_stride);
        }
    }

    static bool kept_at_index(const layer &to, const window &w, int index, std::int32_t sample) {
        if (index < w.target_low || index >= w.target_high) {
            return false;
        }
        const auto t = static_cast<std::size_t>(index);
        for (std::size_t k = 0; k < slots; ++k) {
            if (to.cost[k][t] != dead && to.predictor[k][t] == sample) {
                return true;
            }
        }
        return false;
    }

    // Whether sample is among the predictors the choice has taken, and if
    // not, takes it: an open-addressed table, its entries of other choices
    // told apart by their stamp.
    static bool take(pool_scratch &s, std::int32_t sample) {
        auto h = (static_cast<std::uint32_t>(sample) * 0x9E3779B1U) >> (32 - taken_bits);
        for (;; h = (h + 1U) & (taken_size - 1U)) {
            pool_scratch::taken_entry &e = s.taken[h];
            if (e.stamp != s.stamp) {
                e = {sample, s.stamp};
                return true;
            }
            if (e.sample == sample) {
                return false;
            }
        }
    }

    // The pool of the stage's candidates (the order above), into to_pool
    // and its links. Keys are unique, so ordering the cheapest few first
    // and the rest only when they do not give `pool` distinct predictors
    // is the order of them all; the ones taken are then put in order of
    // place.
    static void choose(const layer &to, pool_layer &to_pool, link *links, pool_scratch &s,
                       const window &w, int pool) {
        to_pool.count = 0;
        if (pool == 0) {
            return;
        }
        s.stamp = s.stamp == ~0U ? 1U : s.stamp + 1U;
        if (s.stamp == 1U) {
            s.taken.fill({0, 0U});
        }
        pool_candidates &c = s.stage.candidates;
        std::uint64_t *const first = c.key.data();
        std::uint64_t *const end = first + c.count;
        std::uint64_t *sorted = first + std::min(c.count, 2 * pool + 16);
        std::nth_element(first, sorted, end);
        std::sort(first, sorted);
        // The keys of those taken, then in order of place (the key's bits
        // under its cost: its place, then its number).
        std::array<std::uint64_t, max_pool> chosen{};
        int taken = 0;
        const std::uint64_t number_mask = (std::uint64_t{1} << number_bits) - 1U;
        const std::uint64_t below_cost = (std::uint64_t{1} << (order_bits + number_bits)) - 1U;
        for (std::uint64_t *k = first; k != end && taken < pool; ++k) {
            if (k == sorted) {
                std::sort(sorted, end);
                sorted = end;
            }
            if (take(s, c.sample[static_cast<std::size_t>(*k & number_mask)])) {
                chosen[static_cast<std::size_t>(taken++)] = *k;
            }
        }
        std::sort(chosen.begin(), chosen.begin() + taken, [&](std::uint64_t a, std::uint64_t b) {
            return (a & below_cost) < (b & below_cost);
        });
        for (int j = 0; j < taken; ++j) {
            const std::uint64_t key = chosen[static_cast<std::size_t>(j)];
            const auto n = static_cast<std::size_t>(key & number_mask);
            const std::int32_t sample = c.sample[n];
            if (kept_at_index(to, w, c.index[n], sample)) {
                continue;
            }
            const auto at = static_cast<std::size_t>(to_pool.count++);
            to_pool.predictor[at] = sample;
            to_pool.cost[at] = static_cast<std::uint32_t>(key >> (order_bits + number_bits));
            to_pool.index[at] = c.index[n];
            links[static_cast<std::size_t>(pool_first_id) + at] = c.links[n];
        }
    }

    // A stage with a pool of up to `pool` entries: as per_index_of's over
    // the window, the survivors of from_pool extended too, the costs made
    // relative to the least of the per-index survivors and the pool; returns
    // the id of that survivor, a per-index one before a pool entry on a
    // tie, and the first pool entry of those.
    static int extend(const layer &from, const pool_layer &from_pool, layer &to,
                      pool_layer &to_pool, link *links, pool_scratch &s, const window &w, int pool,
                      std::int32_t x) {
        kill_targets(to, slots, w);
        s.stage.candidates.count = 0;
        for (int i = w.low; i < w.low + w.width; ++i) {
            const auto ui = static_cast<std::size_t>(i);
            for (int k = 0; k < slots; ++k) {
                const auto uk = static_cast<std::size_t>(k);
                const std::uint32_t base = from.cost[uk][ui];
                if (base != dead) {
                    from_survivor(to, links, s, w, base, survivor_id(k, i), from.predictor[uk][ui],
                                  ui, x, window_place(k, 0, i - w.low), padded_count);
                }
            }
        }
        for (int k = 0; k < from_pool.count; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            if (from_pool.cost[uk] != dead) {
                from_survivor(to, links, s, w, from_pool.cost[uk], pool_first_id + k,
                              from_pool.predictor[uk], from_pool.index[uk], x, pool_place(0, k),
                              max_pool);
            }
        }
        choose(to, to_pool, links, s, w, pool);
        int best = least_survivor(to, slots, w);
        std::uint32_t least = cost_of(to, best);
        for (int k = 0; k < to_pool.count; ++k) {
            if (to_pool.cost[static_cast<std::size_t>(k)] < least) {
                least = to_pool.cost[static_cast<std::size_t>(k)];
                best = pool_first_id + k;
            }
        }
        subtract_least(to, slots, w, least);
        for (int k = 0; k < to_pool.count; ++k) {
            to_pool.cost[static_cast<std::size_t>(k)] -= least;
        }
        return best;
    }
};

}  // namespace
}  // namespace adpcm_trellis
