// The survivor policies' portable extensions, and what the vector ones share
// with them: the tables by step index, the window's targets, the
// candidates. The extensions and the look-ahead key are templates over a
// target: one rule (one_rule), or both families at once (both_rules,
// search/both_pair.h), which differ only in what a survivor's predictor
// word holds and how a candidate's error is measured.
//
// From one survivor the 16 codes lead to five next indices, one per
// magnitude group ({0..3} -> index - 1, then 4, 5, 6, 7), and candidates
// that share a next index compete only with each other.
//
// Costs are squared errors relative to the best survivor, in unsigned 32
// bits that saturate at `dead` (a path that far behind is dropped), so every
// path computes exactly the same integers and picks the same codes.
//
// Internal linkage, as in common/coder.h: each path compiles its own copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/coder.h"
#include "common/rule.h"
#include "common/tables.h"
#include "search/both_pair.h"
#include "search/trellis.h"
#include "search/window.h"

namespace adpcm_trellis {

static_assert(index_count == static_cast<int>(adpcm_tables::step_count));

namespace {  // NOLINT(cert-dcl59-cpp)

struct index_tables {
    // Predictor change of each magnitude at each index (sign positive).
    std::array<std::array<std::int32_t, 8>, index_count> delta{};
    // The same, magnitude-major, for vector lanes over indices.
    std::array<std::array<std::int32_t, padded_count>, 8> delta_by_magnitude{};
    // Next index of each group at each index.
    std::array<std::array<std::uint8_t, group_count>, index_count> next{};
    // The greedy encoder's seven thresholds, threshold-major, for vector
    // lanes over indices.
    std::array<std::array<std::int32_t, padded_count>, 7> threshold_by_rank{};
};

template <class rule>
consteval index_tables make_index_tables() {
    index_tables t{};
    for (int i = 0; i < index_count; ++i) {
        for (unsigned m = 0; m < 8; ++m) {
            const std::int32_t d = adpcm_tables::signed_delta<rule>(
                adpcm_tables::step_table[static_cast<std::size_t>(i)], m);
            t.delta[static_cast<std::size_t>(i)][m] = d;
            t.delta_by_magnitude[m][static_cast<std::size_t>(i)] = d;
        }
        const auto thresholds =
            rule::thresholds(adpcm_tables::step_table[static_cast<std::size_t>(i)]);
        for (std::size_t k = 0; k < thresholds.size(); ++k) {
            t.threshold_by_rank[k][static_cast<std::size_t>(i)] = thresholds[k];
        }
        for (int g = 0; g < group_count; ++g) {
            t.next[static_cast<std::size_t>(i)][static_cast<std::size_t>(g)] =
                static_cast<std::uint8_t>(adpcm_tables::next_index(i, group_magnitude(g)));
        }
    }
    return t;
}

// A rule's tables by step index.
template <class rule>
alignas(64) inline constexpr index_tables index_tables_of = make_index_tables<rule>();

constexpr link make_link(int parent, unsigned code) {
    return static_cast<link>(static_cast<unsigned>(parent) | (code << code_shift));
}

inline std::uint32_t add_saturated(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t s = a + b;
    return s < a ? dead : s;
}

using adpcm_coder::square;

// A reconstruction of x from one survivor: its code, squared error, sample
// (for the target of both families, the pair of samples as a survivor holds
// them, and the sum of the two errors: search/both_pair.h).
struct candidate {
    unsigned code;
    std::uint32_t error;
    std::int32_t sample;
};

// What a survivor's predictor word holds and how a code is judged from it,
// for the extensions and the look-ahead key below, which are templates over
// it. A target's `survivor` is built from the word and the step index; its
// `with(code, x)` is the candidate of that code for sample x. Its
// `continuation(word, index, ahead)` is the squared error of the greedy
// encoder's codes over the samples ahead.
//
// One rule: the word is the rule's predictor; a code's error is the squared
// error of the rule's reconstruction.
template <class rule>
struct one_rule {
    struct survivor {
        std::int32_t p;
        const std::array<std::int32_t, 8> &d;
        survivor(std::int32_t word, std::size_t index)
            : p(word), d(index_tables_of<rule>.delta[index]) {}
        candidate with(unsigned code, std::int32_t x) const {
            const std::int32_t r = (code & 8U) != 0 ? adpcm_coder::clamp16(p - d[code & 7U])
                                                    : adpcm_coder::clamp16(p + d[code]);
            return {code, square(x - r), r};
        }
    };

    static std::uint64_t continuation(std::int32_t word, int index, const ahead_samples &ahead) {
        adpcm_coder::row_channel g = {word, adpcm_tables::row_offset(index)};
        std::uint64_t error = 0;
        for (int k = 0; k < ahead.count; ++k) {
            const std::int32_t x = ahead.ring[(ahead.first + k) % max_ahead];
            adpcm_coder::encode_one<rule>(g, x);
            error += square(x - g.predictor);
        }
        return error;
    }
};

// Both families at once (search/both_pair.h): the word is the pair of the
// standard rule's and the product rule's predictors; a code's
// reconstruction is the pair of the two rules' reconstructions from them,
// and its error the two rules' squared errors added, halved (summed_error).
// So group 0's nearest reconstruction is the code of least summed error,
// its second nearest distinct one the next whose pair differs, and each of
// groups 1..4 takes the sign of less summed error. The look-ahead key's
// continuation is the standard rule's greedy codes (the target's level 0),
// each decoded by both rules, the two errors added and halved.
struct both_rules {
    // The two squared errors added, halved (rounded down): the sum of two
    // can pass 32 bits (a full-scale jump at a small step), and saturated
    // it would make every candidate of such a sample equal, and dead, so
    // that the best survivor's candidates could all die and the search
    // would lose its path. Halved it stays in a single rule's range, below
    // `dead`, so candidates stay live and apart as a single rule's do, and
    // it orders them as the sum does but for sums one apart; costs then
    // accumulate and saturate as a single rule's.
    static std::uint32_t summed_error(std::uint32_t a, std::uint32_t b) {
        return static_cast<std::uint32_t>((std::uint64_t{a} + b) >> 1U);
    }

    struct survivor {
        one_rule<adpcm_rule::standard>::survivor standard;
        one_rule<adpcm_rule::product>::survivor product;
        survivor(std::int32_t word, std::size_t index)
            : standard(standard_of(word), index), product(product_of(word), index) {}
        candidate with(unsigned code, std::int32_t x) const {
            const candidate s = standard.with(code, x);
            const candidate p = product.with(code, x);
            return {code, summed_error(s.error, p.error), both_pair(s.sample, p.sample)};
        }
    };

    static std::uint64_t continuation(std::int32_t word, int index, const ahead_samples &ahead) {
        adpcm_coder::row_channel s = {standard_of(word), adpcm_tables::row_offset(index)};
        adpcm_coder::row_channel p = {product_of(word), s.row};
        std::uint64_t error = 0;
        for (int k = 0; k < ahead.count; ++k) {
            const std::int32_t x = ahead.ring[(ahead.first + k) % max_ahead];
            adpcm_coder::decode_one<adpcm_rule::product>(p, adpcm_coder::encode_one(s, x));
            error += summed_error(square(x - s.predictor), square(x - p.predictor));
        }
        return error;
    }
};

// The nearer sign of magnitude m (4..7) from survivor `from`: the sign of
// less error, the positive one on a tie.
template <class survivor>
inline candidate nearer_sign(const survivor &from, unsigned m, std::int32_t x) {
    const candidate up = from.with(m, x);
    const candidate down = from.with(m | 8U, x);
    return down.error < up.error ? down : up;
}

// The id of the least survivor of the first `slots` slots over the
// extension's targets, the lowest slot and then the lowest index on a tie.
inline int least_survivor(const layer &to, int slots, const window &w) {
    std::uint32_t least = dead;
    int best = survivor_id(0, w.target_low);
    for (int s = 0; s < slots; ++s) {
        const auto &cost = to.cost[static_cast<std::size_t>(s)];
        for (int n = w.target_low; n < w.target_high; ++n) {
            if (cost[static_cast<std::size_t>(n)] < least) {
                least = cost[static_cast<std::size_t>(n)];
                best = survivor_id(s, n);
            }
        }
    }
    return best;
}

// Takes least from every live cost of the first `slots` slots over the
// extension's targets.
inline void subtract_least(layer &to, int slots, const window &w, std::uint32_t least) {
    for (int s = 0; s < slots; ++s) {
        auto &cost = to.cost[static_cast<std::size_t>(s)];
        for (int n = w.target_low; n < w.target_high; ++n) {
            const auto un = static_cast<std::size_t>(n);
            cost[un] = cost[un] == dead ? dead : cost[un] - least;
        }
    }
}

inline std::uint32_t cost_of(const layer &l, int id) {
    return l.cost[static_cast<std::size_t>(slot_of(id))][static_cast<std::size_t>(index_of(id))];
}

// Makes the costs of the first `slots` slots over the extension's targets
// relative to the least; returns the id of the least (least_survivor).
inline int make_relative(layer &to, int slots, const window &w) {
    const int best = least_survivor(to, slots, w);
    subtract_least(to, slots, w, cost_of(to, best));
    return best;
}

inline void kill_targets(layer &to, int slots, const window &w) {
    for (int s = 0; s < slots; ++s) {
        for (int n = w.target_low; n < w.target_high; ++n) {
            to.cost[static_cast<std::size_t>(s)][static_cast<std::size_t>(n)] = dead;
        }
    }
}

// The next index of each group at each index: the same for every rule.
inline constexpr const auto &next_of = index_tables_of<adpcm_rule::standard>.next;

// The portable look-ahead key (centre_fn) of a target: each survivor's
// cost plus half its greedy continuation's error over the samples ahead.
template <class target>
int look_ahead_centre_of(const layer &l, int slots, int low, int high, int fallback,
                         const ahead_samples &ahead) {
    std::uint64_t least = ~std::uint64_t{0};
    int centre = fallback;
    for (int slot = 0; slot < slots; ++slot) {
        const auto us = static_cast<std::size_t>(slot);
        for (int n = low; n < high; ++n) {
            const std::uint32_t cost = l.cost[us][static_cast<std::size_t>(n)];
            if (cost == dead) {
                continue;
            }
            const std::uint64_t error =
                target::continuation(l.predictor[us][static_cast<std::size_t>(n)], n, ahead);
            const std::uint64_t key = cost + error / 2;
            if (key < least) {
                least = key;
                centre = survivor_id(slot, n);
            }
        }
    }
    return centre;
}

// The portable look-ahead key of a rule, by the coder's own encode_one.
template <class rule = adpcm_rule::standard>
int look_ahead_centre(const layer &l, int slots, int low, int high, int fallback,
                      const ahead_samples &ahead) {
    return look_ahead_centre_of<one_rule<rule>>(l, slots, low, high, fallback, ahead);
}

// One survivor per index: every live survivor in the window, its five
// candidates (one per group is exact here: candidates of a group share a
// target, so only the nearest can survive), the least cost for each
// target, ties to the lower parent index and group (the order of the
// loops, with a strict comparison).
template <class target>
struct one_per_index_of {
    static int extend(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
        kill_targets(to, 1, w);
        for (int i = w.low; i < w.low + w.width; ++i) {
            const auto ui = static_cast<std::size_t>(i);
            const std::uint32_t base = from.cost[0][ui];
            if (base == dead) {
                continue;
            }
            const typename target::survivor p(from.predictor[0][ui], ui);
            // Group 0: magnitudes 0..3 of either sign, codes in ascending
            // order, a later one only when nearer.
            candidate best = p.with(0, x);
            for (unsigned code = 1; code < 12; code = code == 3 ? 8 : code + 1) {
                const candidate c = p.with(code, x);
                if (c.error < best.error) {
                    best = c;
                }
            }
            relax(to, links, best, base, i, next_of[ui][0]);
            for (unsigned m = 4; m < 8; ++m) {
                relax(to, links, nearer_sign(p, m, x), base, i, next_of[ui][m - 3]);
            }
        }
        return make_relative(to, 1, w);
    }

    static void relax(layer &to, link *links, const candidate &c, std::uint32_t base, int parent,
                      int target_index) {
        const std::uint32_t cost = add_saturated(base, c.error);
        const auto t = static_cast<std::size_t>(target_index);
        if (cost < to.cost[0][t]) {
            to.cost[0][t] = cost;
            to.predictor[0][t] = c.sample;
            links[t] = make_link(parent, c.code);
        }
    }
};

template <class rule = adpcm_rule::standard>
using one_per_index_extend = one_per_index_of<one_rule<rule>>;

// Several survivors per index (`slots` of them: 2 or 4), the best ones
// whose predictors differ, cheapest in slot 0: paths at one index but apart
// in predictor follow different futures. From each live survivor go the
// two nearest distinct reconstructions of group 0 and the nearer sign of
// each of groups 1..4. Every live survivor is extended, however far behind
// the best: on square waves and sudden full-scale jumps the path that must
// win trails at first (docs/performance.md). Parents go by index, then slot,
// candidates in that order, and a later one wins only when cheaper, so the
// result is one fixed integer computation.
template <int slots, class target>
struct per_index_of {
    // Group 0's two nearest distinct reconstructions from p, in code order
    // (0..3, then 8..11), the first on a tie; the second is dead when all
    // eight coincide.
    static void group_zero(const typename target::survivor &p, std::int32_t x, candidate &first,
                           candidate &second) {
        std::array<candidate, 8> c{};
        for (unsigned k = 0; k < 8; ++k) {
            c[k] = p.with(k < 4 ? k : k + 4, x);
        }
        unsigned a = 0;
        for (unsigned k = 1; k < 8; ++k) {
            a = c[k].error < c[a].error ? k : a;
        }
        unsigned b = 8;
        std::uint32_t eb = dead;
        for (unsigned k = 0; k < 8; ++k) {
            const bool better = c[k].sample != c[a].sample && c[k].error < eb;
            b = better ? k : b;
            eb = better ? c[k].error : eb;
        }
        first = c[a];
        second = b == 8 ? candidate{0, dead, 0} : c[b];
    }

    static int extend(const layer &from, layer &to, link *links, const window &w, std::int32_t x) {
        kill_targets(to, slots, w);
        for (int i = w.low; i < w.low + w.width; ++i) {
            const auto ui = static_cast<std::size_t>(i);
            for (int s = 0; s < slots; ++s) {
                const std::uint32_t base = from.cost[static_cast<std::size_t>(s)][ui];
                if (base == dead) {
                    continue;
                }
                const int parent = survivor_id(s, i);
                const typename target::survivor p(from.predictor[static_cast<std::size_t>(s)][ui],
                                                  ui);
                candidate first{};
                candidate second{};
                group_zero(p, x, first, second);
                relax(to, links, first, base, parent, next_of[ui][0]);
                if (second.error != dead) {
                    relax(to, links, second, base, parent, next_of[ui][0]);
                }
                for (unsigned m = 4; m < 8; ++m) {
                    relax(to, links, nearer_sign(p, m, x), base, parent, next_of[ui][m - 3]);
                }
            }
        }
        return make_relative(to, slots, w);
    }

    // Puts the candidate into the target's slots, kept in order of cost: a
    // survivor of the same predictor stays when it costs no more, and
    // otherwise leaves for it; the candidate goes after every survivor that
    // costs no more, pushing the rest down and the last out.
    static void relax(layer &to, link *links, const candidate &c, std::uint32_t base, int parent,
                      int target_index) {
        const std::uint32_t cost = add_saturated(base, c.error);
        const auto t = static_cast<std::size_t>(target_index);
        if (cost >= to.cost[slots - 1][t]) {
            return;
        }
        std::size_t leaves = slots - 1;
        for (std::size_t k = 0; k < slots; ++k) {
            if (to.cost[k][t] != dead && to.predictor[k][t] == c.sample) {
                if (cost >= to.cost[k][t]) {
                    return;
                }
                leaves = k;
                break;
            }
        }
        std::size_t into = leaves;
        for (; into > 0 && cost < to.cost[into - 1][t]; --into) {
            to.cost[into][t] = to.cost[into - 1][t];
            to.predictor[into][t] = to.predictor[into - 1][t];
            links[into * padded_count + t] = links[(into - 1) * padded_count + t];
        }
        to.cost[into][t] = cost;
        to.predictor[into][t] = c.sample;
        links[into * padded_count + t] = make_link(parent, c.code);
    }
};

template <int slots, class rule = adpcm_rule::standard>
using per_index_extend = per_index_of<slots, one_rule<rule>>;
template <class rule = adpcm_rule::standard>
using two_per_index_extend = per_index_extend<2, rule>;
template <class rule = adpcm_rule::standard>
using four_per_index_extend = per_index_extend<4, rule>;

}  // namespace
}  // namespace adpcm_trellis
